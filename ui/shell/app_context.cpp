/*
 * Keeps two plain pointers that are set and read as they stand; replacing one deletes nothing and
 * takes no ownership.
 */
#include "ui/shell/app_context.h"

namespace {
parlivo::store::TDataMain* g_data = nullptr;
parlivo::store::TFolderTree* g_tree = nullptr;
}  // namespace

parlivo::store::TDataMain* appDataModule() { return g_data; }
void setAppDataModule(parlivo::store::TDataMain* data) { g_data = data; }
parlivo::store::TFolderTree* appFolderTree() { return g_tree; }
void setAppFolderTree(parlivo::store::TFolderTree* tree) { g_tree = tree; }
