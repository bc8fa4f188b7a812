// The one builder of the program's error texts keeps their exact form.
#include "core/shell/error_text.h"

#include <gtest/gtest.h>

using parlivo::shell::errorWhile;

TEST(ErrorText, ReasonQuotedThenTheActivity) {
  EXPECT_EQ(errorWhile("Disk full", "saving the mailbox Inbox.pv3."),
            "'Disk full' has occured while saving the mailbox Inbox.pv3.");
  EXPECT_EQ(errorWhile("", "going offline."), "'' has occured while going offline.");
}
