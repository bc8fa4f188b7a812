#pragma once
// The program-wide objects the windows share: the data module (created at
// start-up before the main window, living to the end) and the folder tree of
// the main window. Null until start-up has made them (and in tests that do
// not need them).
namespace parlivo::store {
class TDataMain;
class TFolderTree;
}  // namespace parlivo::store

parlivo::store::TDataMain* appDataModule();
void setAppDataModule(parlivo::store::TDataMain* data);
parlivo::store::TFolderTree* appFolderTree();
void setAppFolderTree(parlivo::store::TFolderTree* tree);
