// The connect dialog's base: language sets, options, the server history and the login values in a
// settings store, and Execute around an installed dialog routine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Common/server/DalServerEnumerator.h"
#include "platform/os/RegistryStore.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/StringList.h"
#include "tests/Common/components/ConnectionFixture.h"
#include "tests/support/RaisedMessage.h"

namespace halvoy {
namespace {

using test::AssertionText;
using test::RaisedMessage;
using test::TFakeDAConnection;

// A dialog over a settings store of its own, under a key path of the library.
class TTestDialog : public TCustomConnectDialog {
  HALVOY_CLASS(TTestDialog, TCustomConnectDialog)
 public:
  using TCustomConnectDialog::TCustomConnectDialog;
  // The server history is found under this path with "Connect" added, which is where the tests
  // write it.
  String GetKeyPath() const override { return "Software\\Halvoy\\Access\\"; }
  TRegistryStore& Registry() const override { return store; }
  TClass GetServerEnumeratorClass() const override { return TDalServerEnumerator::StaticClass(); }
  // Mutable because Registry is const yet hands out a store that can be written. As a member it
  // keeps the values of one dialog apart from those of another.
  mutable TRegistryStore store;
};
HALVOY_CLASS_IMPL(TTestDialog, TCustomConnectDialog)

// The user's choice in the dialog routine.
struct TDialogAnswer {
  // The routine is installed as a plain function with no object behind it, so the answer has to
  // live in static members. SetUp resets them, or one test's answer would reach the next.
  static inline bool connect = false;
  static inline String server;
  // Stands in for the user: a server that is not empty is entered straight into the connection, an
  // empty one means that the field was left alone. The return value tells Execute whether the user
  // chose to connect.
  static bool Show(TCustomConnectDialog* dialog) {
    if (!server.empty()) dialog->Connection()->SetServer(server);
    return connect;
  }
};

std::vector<String> Lines(const TStrings& list) {
  std::vector<String> lines;
  for (Integer i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

class ConnectDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_->SetConnection(connection_.get());
    SetConnectDialogHooks(&TDialogAnswer::Show, nullptr);
    TDialogAnswer::connect = false;
    TDialogAnswer::server.clear();
  }
  // The hooks are shared by all dialogs, so they are taken out before the next test.
  void TearDown() override { SetConnectDialogHooks(nullptr, nullptr); }
  // Overwrites the numbered values given and leaves other numbers as they are, so entries of an
  // earlier save can remain behind the new ones.
  void History(std::initializer_list<std::pair<int, const char*>> values) {
    for (const auto& [n, server] : values) {
      dialog_->store.WriteString("Software\\Halvoy\\Access\\Connect", "Server " + std::to_string(n), server);
    }
  }
  // Reads through the dialog's own loader, so it shows what a user would be offered, not each
  // value in the store.
  std::vector<String> StoredHistory() {
    TStringList list;
    dialog_->LoadServerListFromRegistry(&list);
    return Lines(list);
  }

  TOwned<TFakeDAConnection> connection_ = MakeOwned<TFakeDAConnection>(nullptr);
  TOwned<TTestDialog> dialog_ = MakeOwned<TTestDialog>(nullptr);
};

// Choosing a label set replaces the captions and button texts together. Changing one caption by
// hand turns the set number to 0, the mark for captions that belong to no set.
TEST_F(ConnectDialog, LabelSetsAndCustomCaptions) {
  EXPECT_EQ(dialog_->LabelSet(), 1);
  EXPECT_EQ(dialog_->Caption, "Connect");
  EXPECT_EQ(dialog_->ServerOption()->Caption(), "Server");
  EXPECT_EQ(dialog_->Retries, 3);
  dialog_->SetLabelSet(3);
  EXPECT_EQ(dialog_->Caption, "Anmeldung");
  EXPECT_EQ(dialog_->ServerOption()->Caption(), "Host-Zeichenfolge");
  EXPECT_EQ(dialog_->CancelButton, "Abbrechen");
  dialog_->SetLabelSet(7);  // Russian, which the Korean code page holds
  // Captions are held in the ANSI code page, so they are converted before they are compared with
  // the UTF-8 literals of this source.
  EXPECT_EQ(AnsiToUtf8(dialog_->UserNameOption()->Caption()), "Имя");
  EXPECT_EQ(AnsiToUtf8(dialog_->ConnectButton), "Соединить");
  dialog_->SetLabelSet(12);
  EXPECT_EQ(dialog_->PasswordOption()->Caption(), "Password");
  EXPECT_EQ(dialog_->LabelSet(), 12);
  dialog_->PasswordOption()->SetCaption("암호");
  EXPECT_EQ(dialog_->LabelSet(), 0);
  EXPECT_EQ(TCustomConnectDialog::GetString(704), "Ok");
  // An unknown number gives an empty string, not an error.
  EXPECT_EQ(TCustomConnectDialog::GetString(800), "");

  // Orders: a negative one is ignored; the sort follows them.
  dialog_->ServerOption()->SetOrder(5);
  dialog_->PasswordOption()->SetOrder(-1);
  std::vector<TConnectDialogOption*> options;
  dialog_->GetOptions(options, true);
  // The password comes after the user name, which shows that -1 was not stored; as an order it
  // would have come first. The server, moved to 5, is last.
  EXPECT_EQ(options, (std::vector<TConnectDialogOption*>{dialog_->UserNameOption(), dialog_->PasswordOption(),
                                                         dialog_->ServerOption()}));
  // Assigning copies caption and visibility only.
  dialog_->UserNameOption()->SetVisible(false);
  dialog_->ServerOption()->Assign(dialog_->UserNameOption());
  EXPECT_FALSE(dialog_->ServerOption()->Visible());
  EXPECT_EQ(dialog_->ServerOption()->Caption(), dialog_->UserNameOption()->Caption());
  EXPECT_EQ(dialog_->ServerOption()->Order(), 5);
}

TEST_F(ConnectDialog, HistoryIsMostRecentFirstAndEndsAtTheFirstGap) {
  History({{1, "A"}, {2, "B"}, {3, "C"}});
  connection_->SetServer("b");
  dialog_->SaveServerListToRegistry();
  // "b" matches the stored "B" without regard to case. The old entry goes, and the new spelling
  // moves to the front.
  EXPECT_EQ(StoredHistory(), (std::vector<String>{"b", "A", "C"}));
  // A duplicate in the history is dropped without leaving its old last entry behind.
  History({{1, "A"}, {2, "a"}, {3, "B"}});
  connection_->SetServer("A");
  dialog_->SaveServerListToRegistry();
  // The three values A, a, B shrink to two. Had the save left the old "Server 3" in place, the
  // loader would read A, B, B.
  EXPECT_EQ(StoredHistory(), (std::vector<String>{"A", "B"}));
  // An empty server leaves the history alone.
  connection_->SetServer("");
  dialog_->SaveServerListToRegistry();
  EXPECT_EQ(StoredHistory(), (std::vector<String>{"A", "B"}));

  // A new dialog brings an empty store, so the entries saved above cannot fill the gap.
  TOwned<TTestDialog> gap = MakeOwned<TTestDialog>(nullptr);
  gap->store.WriteString("Software\\Halvoy\\Access\\Connect", "Server 1", "x");
  gap->store.WriteString("Software\\Halvoy\\Access\\Connect", "Server 2", "y");
  gap->store.WriteString("Software\\Halvoy\\Access\\Connect", "Server 4", "z");
  TStringList list;
  gap->LoadServerListFromRegistry(&list);
  // "Server 3" is missing, so reading stops there and "z" is not reached.
  EXPECT_EQ(Lines(list), (std::vector<String>{"x", "y"}));
  // A history kept under the maker's former name is still read.
  TOwned<TTestDialog> former = MakeOwned<TTestDialog>(nullptr);
  former->store.WriteString("Software\\HalvoyLabs\\Access\\Connect", "Server 1", "old");
  former->GetServerList(&list);
  // The list still held x and y from before; GetServerList replaces its content and does not add
  // to it.
  EXPECT_EQ(Lines(list), std::vector<String>{"old"});
  // With the history off, the enumerator's empty list falls back to the history.
  former->UseServerHistory = false;
  former->GetServerList(&list);
  EXPECT_EQ(Lines(list), std::vector<String>{"old"});
  ASSERT_NE(former->ServerEnumerator(), nullptr);
}

// Neither owns the other: the dialog still hears of the connection's end.
TEST_F(ConnectDialog, AConnectionThatGoesAwayLeavesTheDialogWithoutOne) {
  connection_.reset();
  // The dialog holds a plain pointer, which has to be cleared when the connection is freed, or
  // Execute would use freed memory.
  EXPECT_EQ(dialog_->Connection(), nullptr);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { dialog_->Execute(); }), "Connection is not defined");
  TOwned<TFakeDAConnection> other = MakeOwned<TFakeDAConnection>(nullptr);
  dialog_->SetConnection(other.get());
  // Letting go by hand must also end the link between the two, so that freeing the connection
  // afterwards has no effect on the dialog.
  dialog_->SetConnection(nullptr);
  other.reset();
  EXPECT_EQ(dialog_->Connection(), nullptr);
}

TEST_F(ConnectDialog, ExecuteRemembersTheLoginOnlyWhenTheUserConnected) {
  TOwned<TCustomConnectDialog> bare = MakeOwned<TCustomConnectDialog>(nullptr);
  EXPECT_EQ(RaisedMessage<EDatabaseError>([&] { bare->Execute(); }), "Connection is not defined");
  // With the history off the servers must come from an enumerator. The base dialog names no class
  // for one, hence the assertion.
  bare->UseServerHistory = false;
  TStringList list;
  EXPECT_EQ(AssertionText(RaisedMessage<EAssertionFailed>([&] { bare->GetServerList(&list); })),
            "Must be overrided");

  connection_->SetUsername("doctor");
  connection_->SetPassword("secret");
  connection_->SetServer("clinic");
  dialog_->SavePassword = true;
  EXPECT_FALSE(dialog_->Execute());  // cancelled: nothing stored, nothing changed
  EXPECT_FALSE(dialog_->store.KeyExists("Software\\Halvoy\\Access\\Connect"));
  EXPECT_EQ(connection_->Password(), "secret");

  TDialogAnswer::connect = true;
  TDialogAnswer::server = "clinic2";
  EXPECT_TRUE(dialog_->Execute());
  // The login values are read under the application's key, while the server history has its fixed
  // key under the library's path.
  const String key = dialog_->GetApplicationKey();
  String value;
  ASSERT_TRUE(dialog_->store.ReadString(key, "Username", value));
  EXPECT_EQ(value, "doctor");
  ASSERT_TRUE(dialog_->store.ReadString(key, "Server", value));
  // The dialog routine changed the server before it returned, and the value stored is the one
  // after the change. The history below likewise holds clinic2 and not clinic.
  EXPECT_EQ(value, "clinic2");
  ASSERT_TRUE(dialog_->store.ReadString(key, "Password", value));
  // The password is stored in the connection's encrypted form, not as typed.
  EXPECT_EQ(value, connection_->EncryptedPassword());
  EXPECT_NE(value, "secret");
  EXPECT_EQ(StoredHistory(), std::vector<String>{"clinic2"});

  // The next dialog starts from what was stored; without SavePassword the password is neither
  // loaded nor kept, and a hidden option's value is deleted.
  connection_->SetUsername("");
  // User name and server are emptied first, so a name seen in the dialog must have come from the
  // store.
  connection_->SetServer("");
  TDialogAnswer::connect = true;
  TDialogAnswer::server.clear();
  dialog_->SavePassword = false;
  dialog_->ServerOption()->SetVisible(false);
  std::pair<String, String> seen;
  // The lambda below becomes a plain function pointer and so cannot capture. It reaches the local
  // pair through this static pointer, which must not be used once the test has returned; the hook
  // is removed before that.
  static std::pair<String, String>* seenBy = nullptr;
  seenBy = &seen;
  SetConnectDialogHooks(
      [](TCustomConnectDialog* d) {
        *seenBy = {d->Connection()->Username(), d->Connection()->Password()};
        return true;
      },
      nullptr);
  EXPECT_TRUE(dialog_->Execute());
  EXPECT_EQ(seen, (std::pair<String, String>{"doctor", ""}));
  // SavePassword is off, so the password stored by the earlier run is deleted, not merely left
  // unread. The server goes because its option is hidden.
  EXPECT_FALSE(dialog_->store.ReadString(key, "Password", value));
  EXPECT_FALSE(dialog_->store.ReadString(key, "Server", value));
  EXPECT_TRUE(dialog_->store.ReadString(key, "Username", value));

  // Cancelled after loading: the connection gets its own values back.
  SetConnectDialogHooks(nullptr, nullptr);
  connection_->SetUsername("nurse");
  connection_->SetPassword("pw");
  // With no routine installed Execute returns false. The store still holds "doctor", so "nurse"
  // below shows that the loaded values were taken back.
  EXPECT_FALSE(dialog_->Execute());
  EXPECT_EQ(connection_->Username(), "nurse");
  EXPECT_EQ(connection_->Password(), "pw");
}

TEST(RegistryStore, FileKeepsKeysAndValuesWhateverTheyHold) {
  // The process number in the name keeps test runs at the same time apart.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("halvoy-registry-" + std::to_string(getpid()));
  // Neither folder exists yet, so the store has to create both on the way to its file.
  const String path = (folder / "sub" / "registry.ini").string();
  {
    // The inner scope destroys the first store before the second opens the file, so the values
    // below are read from disk and not from memory.
    TFileRegistryStore store(path);
    EXPECT_FALSE(store.KeyExists("Software\\A"));
    // The two spellings, one with a backslash at the end and one in lower case, name the same key.
    // Line breaks, backslashes, "=" and "[" all have a meaning in an ini file and would break the
    // reading if they were written as they are.
    store.WriteString("Software\\A\\", "Server 1", "line1\nline2 \\ end");
    store.WriteString("software\\a", "na=me", "[x]=y");
    store.WriteString("Software\\B", "[first", "");
    store.CreateKey("Software\\Empty");
    store.WriteString("Software\\B", "gone", "1");
    // Names of values ignore case too, so this removes "gone".
    store.DeleteValue("Software\\B", "GONE");
  }
  TFileRegistryStore again(path);
  String value;
  ASSERT_TRUE(again.ReadString("SOFTWARE\\a", "server 1", value));
  EXPECT_EQ(value, "line1\nline2 \\ end");
  ASSERT_TRUE(again.ReadString("Software\\A", "na=me", value));
  EXPECT_EQ(value, "[x]=y");
  // An empty value is still a value: ReadString returns true and gives "", whereas the deleted one
  // below returns false.
  ASSERT_TRUE(again.ReadString("Software\\B", "[first", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(again.ReadString("Software\\B", "gone", value));
  // A key without values must leave a trace in the file as well.
  EXPECT_TRUE(again.KeyExists("Software\\Empty"));
  // It holds stored passwords: no one but its user reads it.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace halvoy
