/*
 * Runs the address book window: it turns menu, drag and edit actions into calls on the core and
 * then brings the widgets back in line with the group files. A row's position in the group tree
 * doubles as its index in groupNames(), which is how shownGroup() finds the name. fillContacts()
 * reads that group's file into the contact list and ends in contactFocused(), which refreshes the
 * details and the enabled commands. Two flags hold signals back: m_filling while code writes to
 * rows, and m_reloadOnFocus while contacts are dragged.
 */
#include "ui/addressbook/frm_address_book.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/addressbook/vcard.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "ui/addressbook/contact_dialogs.h"
#include "ui/base/qt_text.h"
#include "ui/base/window_fit.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::addressbook::ui {

namespace {

// Set by showAddressBook() and cleared by the destructor. Closing the window deletes it, so ask
// instance() again instead of keeping the pointer.
TfrmAddressBook* g_instance = nullptr;
// Marks a drag as coming from the contact list. The data stored under it is a fixed word; the
// contacts themselves are read from the list's selection at the drop.
const char* kContactsMime = "application/x-parlivo-contacts";

enum Column { colName = 0, colEmail = 1, colHomePage = 2 };

}  // namespace

GroupTree::GroupTree(TfrmAddressBook* owner) : QTreeWidget(owner), m_owner(owner) {
  setAcceptDrops(true);
  setDropIndicatorShown(true);
}

namespace {
// The .vcf files a drag carries (local files only).
QStringList vcardFiles(const QMimeData* data) {
  QStringList files;
  if (!data->hasUrls()) return files;
  for (const QUrl& u : data->urls()) {
    // A URL that is not a local file gives an empty path here and so fails both suffix tests.
    const QString f = u.toLocalFile();
    if (f.endsWith(".vcf", Qt::CaseInsensitive) || f.endsWith(".vcard", Qt::CaseInsensitive)) files << f;
  }
  return files;
}
}  // namespace

void GroupTree::dragEnterEvent(QDragEnterEvent* e) {
  // Entering the tree only checks what kind of data is carried; whether the row under the pointer
  // can take it is decided on each move.
  if (e->mimeData()->hasFormat(kContactsMime) || !vcardFiles(e->mimeData()).isEmpty())
    e->acceptProposedAction();
  else
    e->ignore();
}

void GroupTree::dragMoveEvent(QDragMoveEvent* e) {
  QTreeWidgetItem* item = itemAt(e->position().toPoint());
  // This changes what shownGroup() returns. During a contact drag the contact list is not
  // reloaded, because beginContactDrag() has cleared m_reloadOnFocus; during a drag of files it
  // does follow the pointer.
  if (item) setCurrentItem(item);  // the focus follows the pointer
  if (e->mimeData()->hasFormat(kContactsMime) && m_owner->canDropOn(item))
    e->acceptProposedAction();
  else if (item && !vcardFiles(e->mimeData()).isEmpty())
    e->acceptProposedAction();  // cards into that group
  else
    e->ignore();
}

void GroupTree::dropEvent(QDropEvent* e) {
  QTreeWidgetItem* item = itemAt(e->position().toPoint());
  const QStringList cards = vcardFiles(e->mimeData());
  // Card files must be handled before canDropOn() is asked: no contact drag is running for them,
  // so m_dragSource is -1 and canDropOn() would refuse every row.
  if (item && !cards.isEmpty() && !e->mimeData()->hasFormat(kContactsMime)) {
    m_owner->importVCardsInto(item, cards);
    e->acceptProposedAction();
    return;
  }
  if (!m_owner->canDropOn(item)) {
    e->ignore();
    return;
  }
  // The Ctrl key is read at the moment of the drop, so the user can still change between the two
  // modes while dragging.
  bool copy = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
  m_owner->dropContactsOnGroup(item, copy);
  e->acceptProposedAction();
}

ContactList::ContactList(TfrmAddressBook* owner) : QTreeWidget(owner), m_owner(owner) {
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
}

void ContactList::startDrag(Qt::DropActions) {
  if (selectedItems().isEmpty()) return;
  // exec() returns only when the drag is over, so the begin and end calls enclose all the drag and
  // drop handlers. endContactDrag() has to run after a cancelled drag too, or choosing a group
  // would no longer reload the list.
  m_owner->beginContactDrag();
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(kContactsMime, QByteArray("contacts"));
  drag->setMimeData(mime);
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  m_owner->endContactDrag();
}

TfrmAddressBook* TfrmAddressBook::instance() { return g_instance; }

TfrmAddressBook* TfrmAddressBook::showAddressBook() {
  // The window has no parent and deletes itself on close, so nothing else has to own it.
  if (!g_instance) g_instance = new TfrmAddressBook;
  g_instance->show();
  g_instance->raise();
  g_instance->activateWindow();
  return g_instance;
}

TfrmAddressBook::TfrmAddressBook() : QMainWindow(nullptr) {
  setObjectName("frmAddressBook");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Tobrin Parlivo - Address Book");

  m_groups = new GroupTree(this);
  m_groups->setObjectName("tvGroups");
  m_groups->setHeaderLabels({" Groups"});
  m_groups->setRootIsDecorated(false);
  m_groups->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_contacts = new ContactList(this);
  m_contacts->setObjectName("lstContacts");
  m_contacts->setHeaderLabels({"Name", "Email", "Home Page"});
  m_contacts->setRootIsDecorated(false);
  m_contacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_contacts->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  m_contacts->header()->resizeSection(colName, 160);
  m_contacts->header()->resizeSection(colEmail, 170);
  m_home = new QPlainTextEdit(this);
  m_home->setObjectName("memHome");
  m_home->setReadOnly(true);
  m_info = new QPlainTextEdit(this);
  m_info->setObjectName("memContactInfo");
  m_info->setReadOnly(true);

  auto box = [this](const QString& title, QWidget* w) {
    auto* frame = new QWidget(this);
    auto* l = new QVBoxLayout(frame);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new QLabel(title, frame));
    l->addWidget(w);
    return frame;
  };
  auto* details = new QSplitter(Qt::Horizontal, this);
  details->addWidget(box(" Home ", m_home));
  details->addWidget(box(" Contact info", m_info));
  auto* right = new QSplitter(Qt::Vertical, this);
  right->addWidget(m_contacts);
  right->addWidget(details);
  right->setStretchFactor(0, 3);
  right->setStretchFactor(1, 1);
  auto* main = new QSplitter(Qt::Horizontal, this);
  main->addWidget(m_groups);
  main->addWidget(right);
  main->setStretchFactor(1, 1);
  main->setSizes({140, 400});
  setCentralWidget(main);
  statusBar();
  buildMenus();

  // The groups are added before the signals are connected and in the order of groupNames(), which
  // makes row position and group index agree from the start.
  for (const auto& g : groupNames()) groupAdded(g);
  connect(m_groups, &QTreeWidget::currentItemChanged, this, [this] {
    // While contacts are dragged the current group follows the pointer; reloading then would throw
    // away the rows being dragged.
    if (m_reloadOnFocus) fillContacts();
  });
  connect(m_groups, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
    if (m_filling) return;
    int pos = m_groups->indexOfTopLevelItem(item);
    // Position 0 is the built-in group, which is not renamed; -1 means the item is not a top-level
    // row.
    if (pos <= 0 || pos >= static_cast<int>(groupNames().size())) return;
    std::string old = groupNames()[static_cast<size_t>(pos)];
    if (item->text(0) == q(old)) return;
    // When the rename is refused the old name is put back. That write raises itemChanged again,
    // and m_filling makes the nested call return at once.
    if (!RenameGroup(pos, s(item->text(0)))) {
      m_filling = true;
      item->setText(0, q(old));
      m_filling = false;
    }
  });
  connect(m_contacts, &QTreeWidget::currentItemChanged, this, [this] { contactFocused(); });
  connect(m_contacts, &QTreeWidget::itemDoubleClicked, this, [this] { mnuSendMailClick(); });
  connect(m_contacts, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (m_filling || column != colName) return;
    // Qt::UserRole holds the name as stored, while the text holds what was just typed. Changing
    // "Ann" to "Anna" calls RenameContact with both; on success the role becomes "Anna", on
    // failure it stays "Ann". The text is then set from the role in either case, so the row ends
    // up showing the stored name.
    QString old = item->data(colName, Qt::UserRole).toString();
    if (item->text(colName) == old) return;
    bool ok = RenameContact(s(old), s(item->text(colName)), shownGroup());
    m_filling = true;
    if (ok) item->setData(colName, Qt::UserRole, q(cutField(s(item->text(colName)))));
    item->setText(colName, item->data(colName, Qt::UserRole).toString());
    m_filling = false;
    if (ok) refillPaneIf(shownGroup());
  });
  m_groups->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_groups, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu menu;
    // The popup uses the same QAction objects as the menu bar and toolbar, so captions and enabled
    // states agree everywhere.
    for (const char* n : {"mnuSendMailToGroup", "mnuNewGroup", "mnuRenameGroup", "mnuDeleteGroup"})
      menu.addAction(action(n));
    menu.exec(m_groups->viewport()->mapToGlobal(p));
  });
  m_contacts->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_contacts, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    if (!m_contacts->currentItem()) return;
    QMenu menu;
    for (const char* n :
         {"mnuProperties", "mnuSendMail", "mnuVisitHomePage", "mnuDeleteContact", "mnuNewContact"})
      menu.addAction(action(n));
    menu.exec(m_contacts->viewport()->mapToGlobal(p));
  });

  settings::TIniFile options(shell::paths().OptionsFile);
  // Saved sizes below 200 by 150 are raised, so a stored width of 50 opens as 200. The window is
  // moved only if a left position was saved; otherwise its placement is left to the system.
  // fitToScreen() comes last because it needs the final size and position.
  int w = static_cast<int>(options.readInteger(keys::kAddrWindow, keys::kWidth, 541));
  int h = static_cast<int>(options.readInteger(keys::kAddrWindow, keys::kHeight, 387));
  resize(std::max(w, 200), std::max(h, 150));
  if (options.valueExists(keys::kAddrWindow, keys::kLeft))
    move(static_cast<int>(options.readInteger(keys::kAddrWindow, keys::kLeft, 0)),
         static_cast<int>(options.readInteger(keys::kAddrWindow, keys::kTop, 0)));
  parlivo::ui::fitToScreen(*this);

  if (m_groups->topLevelItemCount() > 0) m_groups->setCurrentItem(m_groups->topLevelItem(0));
  // Making the first group current already fills the list through the signal. With no groups at
  // all that signal does not come, and this call still sets the details and the command states.
  fillContacts();
  // Registered last, so that contactAdded() and groupAdded() cannot be called through the view
  // before the widgets exist.
  setAddressBookView(this);
}

TfrmAddressBook::~TfrmAddressBook() {
  // Both references are cleared only if they still point to this window, so a different registered
  // view is left alone.
  if (addressBookView() == this) setAddressBookView(nullptr);
  if (g_instance == this) g_instance = nullptr;
}

void TfrmAddressBook::closeEvent(QCloseEvent* e) {
  settings::TIniFile options(shell::paths().OptionsFile);
  options.writeInteger(keys::kAddrWindow, keys::kLeft, x());
  options.writeInteger(keys::kAddrWindow, keys::kTop, y());
  // sizeToSave() picks the size to store from the window's current one, and height and width are
  // both taken from that single result. Nothing else here saves the geometry, so it is kept only
  // when the window is closed.
  const QSize saved = parlivo::ui::sizeToSave(*this, size());
  options.writeInteger(keys::kAddrWindow, keys::kHeight, saved.height());
  options.writeInteger(keys::kAddrWindow, keys::kWidth, saved.width());
  options.updateFile();
  e->accept();
}

void TfrmAddressBook::buildMenus() {
  // Creates an action, names it and records it for action(). A null slot means the caller connects
  // the action itself, as for Close and About; SP_CustomBase stands for "no icon".
  auto make = [this](const char* name, const QString& caption, void (TfrmAddressBook::*slot)(),
                     QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (icon != QStyle::SP_CustomBase) a->setIcon(style()->standardIcon(icon));
    if (slot) connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    m_actions << a;
    return a;
  };
  QAction* close = make("mnuClose", "&Close", nullptr);
  connect(close, &QAction::triggered, this, &QWidget::close);
  QAction* newGroup = make("mnuNewGroup", "New group", &TfrmAddressBook::mnuNewGroupClick);
  QAction* renameGroup = make("mnuRenameGroup", "Rename", &TfrmAddressBook::mnuRenameGroupClick);
  QAction* deleteGroup = make("mnuDeleteGroup", "Delete group", &TfrmAddressBook::mnuDeleteGroupClick);
  QAction* mailGroup =
      make("mnuSendMailToGroup", "Send mail to group", &TfrmAddressBook::mnuSendMailToGroupClick);
  QAction* newContact = make("mnuNewContact", "New contact", &TfrmAddressBook::mnuNewContactClick,
                             QStyle::SP_FileDialogNewFolder);
  QAction* props = make("mnuProperties", "Properties", &TfrmAddressBook::mnuPropertiesClick,
                        QStyle::SP_FileDialogDetailedView);
  QAction* del =
      make("mnuDeleteContact", "Delete", &TfrmAddressBook::mnuDeleteContactClick, QStyle::SP_TrashIcon);
  QAction* mail =
      make("mnuSendMail", "Send Mail", &TfrmAddressBook::mnuSendMailClick, QStyle::SP_ArrowForward);
  QAction* visit = make("mnuVisitHomePage", "Visit Home Page", &TfrmAddressBook::mnuVisitHomePageClick,
                        QStyle::SP_DirHomeIcon);
  QAction* about = make("mnuAbout", "About...", nullptr, QStyle::SP_MessageBoxInformation);
  connect(about, &QAction::triggered, this, [this] {
    QMessageBox box(QMessageBox::Information, "About Parlivo",
                    "Parlivo " + QCoreApplication::applicationVersion(), QMessageBox::Ok, this);
    runDialog(box);
  });

  QAction* importCards =
      make("mnuImportContacts", "&Import contacts...", &TfrmAddressBook::mnuImportContactsClick);
  QAction* exportGroup = make("mnuExportGroup", "&Export group...", &TfrmAddressBook::mnuExportGroupClick);
  QMenu* file = menuBar()->addMenu("&File");
  file->addActions({importCards, exportGroup});
  file->addSeparator();
  file->addAction(close);
  QMenu* group = menuBar()->addMenu("&Group");
  group->addActions({newGroup, renameGroup, deleteGroup});
  group->addSeparator();
  group->addAction(mailGroup);
  QMenu* contact = menuBar()->addMenu("&Contact");
  contact->addActions({newContact, props, del});
  contact->addSeparator();
  contact->addActions({mail, visit});
  QMenu* help = menuBar()->addMenu("&Help");
  help->addAction(about);
  QToolBar* bar = addToolBar("Address book");
  bar->setObjectName("tbAddressBook");
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->addActions({newContact, props, del, mail, visit, about});
}

// Finds an action by the object name given in buildMenus(). An unknown name yields nullptr, and
// callers such as contactFocused() use the result without a test, so a renamed action must be
// changed in both places.
QAction* TfrmAddressBook::action(const QString& name) const {
  for (QAction* a : m_actions)
    if (a->objectName() == name) return a;
  return nullptr;
}

std::string TfrmAddressBook::shownGroup() const {
  // With no current group the position is -1 and the result is an empty name.
  int pos = m_groups->indexOfTopLevelItem(m_groups->currentItem());
  if (pos < 0 || pos >= static_cast<int>(groupNames().size())) return {};
  return groupNames()[static_cast<size_t>(pos)];
}

void TfrmAddressBook::groupAdded(const std::string& name) {
  // Setting the icon and the flags raises itemChanged, which must not be taken for a rename by the
  // user.
  m_filling = true;
  auto* item = new QTreeWidgetItem(m_groups, QStringList{q(name)});
  // The count is taken after the row was added, so 1 means this is the first row. It becomes the
  // built-in group: it gets the home icon and is not made editable.
  bool builtIn = m_groups->topLevelItemCount() == 1;
  item->setIcon(0, style()->standardIcon(builtIn ? QStyle::SP_DirHomeIcon : QStyle::SP_DirIcon));
  if (!builtIn) item->setFlags(item->flags() | Qt::ItemIsEditable);
  m_filling = false;
}

// Appends one row, both for fillContacts() and when called through the AddressBookView interface.
// It does no sorting, so a contact added on its own goes to the end until the next fill.
void TfrmAddressBook::contactAdded(const cContact& c) {
  m_filling = true;
  auto* item = new QTreeWidgetItem(m_contacts, QStringList{q(c.Name), q(c.Email), q(c.HomePage)});
  // Keeps the stored name apart from the editable text; renaming, deleting, mailing and loading
  // all look the contact up by this value.
  item->setData(colName, Qt::UserRole, q(c.Name));
  item->setIcon(colName, style()->standardIcon(QStyle::SP_FileIcon));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  m_filling = false;
  // The first row becomes current and selected, so the contact commands have something to work on.
  if (m_contacts->topLevelItemCount() == 1) {
    m_contacts->setCurrentItem(item);
    item->setSelected(true);
  }
  statusBar()->showMessage(QString("%1 contact(s)").arg(m_contacts->topLevelItemCount()));
}

void TfrmAddressBook::fillContacts() {
  // Clearing comes first, so a group with an empty file name or no contacts leaves an empty list
  // instead of the previous group's rows.
  m_contacts->clear();
  std::string file = GetGroupFileName(shownGroup());
  std::vector<cContact> rows;
  if (!file.empty()) {
    cContactFile contacts(file);
    for (const auto& sec : contacts.sections()) {
      cContact c;
      c.Name = cutField(sec.name);
      c.Email = cutField(cContactFile::value(sec, keys::kEmail));
      c.HomePage = cutField(cContactFile::value(sec, keys::kHomePage));
      rows.push_back(std::move(c));
    }
  }
  // Sorting happens before the rows are made because contactAdded() only appends. The sort is
  // stable: names that compare equal, such as "Ann" and "ann", keep their order in the file.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const cContact& a, const cContact& b) { return lessNoCase(a.Name, b.Name); });
  m_contacts->setUpdatesEnabled(false);
  for (const auto& c : rows) contactAdded(c);
  m_contacts->setUpdatesEnabled(true);
  if (m_contacts->topLevelItemCount() > 0) {
    m_contacts->setCurrentItem(m_contacts->topLevelItem(0));
    m_contacts->topLevelItem(0)->setSelected(true);
  }
  statusBar()->showMessage(QString("%1 contact(s)").arg(m_contacts->topLevelItemCount()));
  // With no rows nothing becomes current, and this call is what empties the details and disables
  // the contact commands.
  contactFocused();
}

void TfrmAddressBook::contactFocused() {
  QTreeWidgetItem* item = m_contacts->currentItem();
  bool focused = item != nullptr;
  action("mnuProperties")->setEnabled(focused);
  action("mnuDeleteContact")->setEnabled(focused);
  // Mail and home page need a value in their column as well as a current row; the test of focused
  // comes first because item is null without one.
  action("mnuSendMail")->setEnabled(focused && !item->text(colEmail).isEmpty());
  action("mnuVisitHomePage")->setEnabled(focused && !item->text(colHomePage).isEmpty());
  if (!focused) {
    m_home->clear();
    m_info->clear();
    return;
  }
  cContact c;
  // The contact is looked up by its stored name. If nothing is loaded, c keeps its empty fields
  // and both boxes show their fallback text.
  LoadContact(GetGroupFileName(shownGroup()), s(item->data(colName, Qt::UserRole).toString()), false, c);
  // Joins the fields that are not empty, one to a line. An empty address with state "Ohio" and
  // country "USA" gives two lines without a gap; three empty fields give the fallback text.
  auto lines = [](std::initializer_list<const std::string*> fields, const char* none) {
    QStringList out;
    for (const auto* f : fields)
      if (!f->empty()) out << q(*f);
    return out.isEmpty() ? QString(none) : out.join("\n");
  };
  m_home->setPlainText(
      lines({&c.HomeAddress, &c.HomeStateOrProvince, &c.HomeCountry}, "(No Home Info avaliable)"));
  m_info->setPlainText(lines({&c.HomePhone, &c.HomeFax, &c.HomeMobile}, "(No Contacting Info avaliable)"));
}

QStringList TfrmAddressBook::selectedNames() const {
  QStringList out;
  for (auto* item : m_contacts->selectedItems()) out << item->data(colName, Qt::UserRole).toString();
  return out;
}

void TfrmAddressBook::refillPaneIf(const std::string& group) {
  // The pane is refilled only when it exists and shows the changed group; for another group its
  // list is not affected.
  if (contactPane() && settings::sameText(contactPaneGroup(), group)) FillContactPane(contactPaneGroup());
}

void TfrmAddressBook::mnuNewContactClick() { NewContactDialog(shownGroup(), "", "", nullptr, nullptr, this); }

void TfrmAddressBook::mnuPropertiesClick() {
  QTreeWidgetItem* item = m_contacts->currentItem();
  if (!item) return;
  std::string group = shownGroup();
  if (!EditContactProperties(this, s(item->data(colName, Qt::UserRole).toString()), group)) return;
  fillContacts();
  refillPaneIf(group);
}

void TfrmAddressBook::mnuDeleteContactClick() {
  if (m_contacts->selectedItems().isEmpty()) return;
  QMessageBox box(QMessageBox::Question, "Delete confirmation",
                  "Are you certain you wish to delete the selected contact(s)?",
                  QMessageBox::Yes | QMessageBox::No, this);
  if (runDialog(box) != QMessageBox::Yes) return;
  std::string group = shownGroup();
  // selectedItems() returns its own list of pointers, so deleting rows does not disturb the loop.
  // A row whose contact could not be deleted stays in place.
  for (auto* item : m_contacts->selectedItems()) {
    if (DeleteContact(s(item->data(colName, Qt::UserRole).toString()), group)) delete item;
  }
  contactFocused();
  refillPaneIf(group);
}

void TfrmAddressBook::mnuSendMailClick() {
  auto selected = m_contacts->selectedItems();
  if (selected.isEmpty()) return;
  // A single contact is mailed by name and group through SendMailToContact; several are passed to
  // sendMailTo as one comma-separated string built from the email column.
  if (selected.size() == 1) {
    if (selected[0]->text(colEmail).isEmpty()) return;
    SendMailToContact(s(selected[0]->data(colName, Qt::UserRole).toString()), shownGroup(), "");
    return;
  }
  QStringList to;
  for (auto* item : selected) to << item->text(colEmail);
  sendMailTo(s(to.join(",")));
}

void TfrmAddressBook::mnuVisitHomePageClick() {
  if (QTreeWidgetItem* item = m_contacts->currentItem())
    VisitContactHomePage(s(item->data(colName, Qt::UserRole).toString()), shownGroup());
}

void TfrmAddressBook::mnuNewGroupClick() { newGroupDialog(this); }

void TfrmAddressBook::mnuRenameGroupClick() {
  QTreeWidgetItem* item = m_groups->currentItem();
  if (!item || m_groups->indexOfTopLevelItem(item) == 0) return;
  // This only opens the editor in the row. The rename itself is done by the itemChanged handler
  // once the edit is committed, and a cancelled edit changes nothing.
  m_groups->editItem(item, 0);
}

void TfrmAddressBook::mnuDeleteGroupClick() {
  QTreeWidgetItem* item = m_groups->currentItem();
  if (!item) return;
  int pos = m_groups->indexOfTopLevelItem(item);
  if (pos == 0) {
    QMessageBox box(QMessageBox::Information, "Delete disallowed", "You cannot delete this group.",
                    QMessageBox::Ok, this);
    runDialog(box);
    return;
  }
  // The row goes only if the group was really deleted; otherwise later rows would stand for the
  // wrong index in groupNames().
  if (DeleteGroup(shownGroup())) delete item;
}

void TfrmAddressBook::mnuSendMailToGroupClick() { SendMailToGroup(shownGroup()); }

void TfrmAddressBook::mnuImportContactsClick() {
  // The hook's argument is false for opening and true for saving. An empty path from the hook or
  // the dialog means cancelled.
  const QString path = fileDialogHook
                           ? fileDialogHook(false)
                           : QFileDialog::getOpenFileName(this, "Import contacts", QString(),
                                                          "vCard files (*.vcf *.vcard);;All files (*)");
  if (path.isEmpty()) return;
  const std::string group = shownGroup();
  int imported = 0;
  if (!importVCardFile(path.toStdString(), group, &imported)) return;  // the failure was reported
  fillContacts();
  refillPaneIf(group);
  statusBar()->showMessage(QString("%1 contact(s) imported into %2.").arg(imported).arg(q(group)), 8000);
}

void TfrmAddressBook::importVCardsInto(QTreeWidgetItem* groupItem, const QStringList& files) {
  const int pos = m_groups->indexOfTopLevelItem(groupItem);
  if (pos < 0) return;
  const std::string group = groupNames()[static_cast<size_t>(pos)];
  int total = 0;
  for (const QString& f : files) {
    int imported = 0;
    // A file that fails adds nothing and does not stop the rest: three files giving 2, a failure
    // and 5 report 7 imported.
    if (importVCardFile(f.toStdString(), group, &imported)) total += imported;
  }
  m_groups->setCurrentItem(groupItem);
  // If the group was already current, setCurrentItem() sends no signal, so the list has to be
  // reloaded here to show the new cards.
  fillContacts();
  refillPaneIf(group);
  statusBar()->showMessage(QString("%1 contact(s) imported into %2.").arg(total).arg(q(group)), 8000);
}

void TfrmAddressBook::mnuExportGroupClick() {
  const std::string group = shownGroup();
  const QString path = fileDialogHook ? fileDialogHook(true)
                                      : QFileDialog::getSaveFileName(this, "Export group", q(group) + ".vcf",
                                                                     "vCard files (*.vcf)");
  if (path.isEmpty()) return;
  if (exportGroupToVCard(group, path.toStdString(), 4))
    statusBar()->showMessage(QString("The group %1 was written to %2.").arg(q(group), path), 8000);
}

void TfrmAddressBook::beginContactDrag() {
  // The source is remembered because the current group is about to follow the pointer. From here
  // to endContactDrag() shownGroup() can name the hovered group while the list still holds the
  // source group's rows.
  m_dragSource = m_groups->indexOfTopLevelItem(m_groups->currentItem());
  m_reloadOnFocus = false;
}

void TfrmAddressBook::endContactDrag() {
  // Reloading is switched on again before the source group is made current. The closing
  // fillContacts() covers the case where it was current all along and no signal comes, so the list
  // shows what the source holds after the drop.
  m_reloadOnFocus = true;
  if (m_dragSource >= 0 && m_dragSource < m_groups->topLevelItemCount()) {
    QTreeWidgetItem* source = m_groups->topLevelItem(m_dragSource);
    m_groups->setCurrentItem(source);
    source->setSelected(true);
  }
  m_dragSource = -1;
  fillContacts();
}

bool TfrmAddressBook::canDropOn(QTreeWidgetItem* item) const {
  int pos = m_groups->indexOfTopLevelItem(item);
  // With a drag begun in row 2, rows 0 and 1 are accepted and row 2 is not. Outside a contact drag
  // m_dragSource is -1 and every row is refused.
  return item && pos >= 0 && pos != m_dragSource && m_dragSource >= 0;
}

void TfrmAddressBook::dropContactsOnGroup(QTreeWidgetItem* item, bool copy) {
  if (!canDropOn(item)) return;
  const std::string from = groupNames()[static_cast<size_t>(m_dragSource)];
  const std::string to = groupNames()[static_cast<size_t>(m_groups->indexOfTopLevelItem(item))];
  std::vector<std::string> names;
  // The list has not been reloaded since the drag began, so its selection still names contacts of
  // the source group. The names must be collected before fillContacts() clears those rows.
  for (const auto& n : selectedNames()) names.push_back(s(n));
  transferContacts(names, from, to, copy);
  m_groups->setCurrentItem(item);
  fillContacts();
}

}  // namespace parlivo::addressbook::ui
