// The connect dialog's base: options, language sets, the remembered login values and the history.
#include <algorithm>

#include "Common/CommonConsts.h"
#include "Common/components/DBAccess.h"
#include "Common/server/DalServerEnumerator.h"
#include "Common/store/MemData.h"
#include "platform/db/DbConsts.h"
#include "platform/os/RegistryStore.h"
#include "platform/rtl/AnsiStrings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/rtl/StringList.h"

namespace halvoy {

// A connect dialog holds three option objects, each pointing back to it, and captions flow both
// ways between them. SetLabelSet pushes texts into the options, and an option whose caption is
// changed from elsewhere reports back through LabelsChanged.
HALVOY_CLASS_IMPL(TConnectDialogOption, TPersistent)
HALVOY_CLASS_IMPL(TCustomConnectDialog, TComponent)

namespace {

// The maker's names in the key paths: a key not found under the current one is looked for under
// the former one.
constexpr const char* kMakerName = "Halvoy";
// OpenKeyForReading puts this in place of the current name when it looks for older settings.
// Saving goes to the current path.
constexpr const char* kFormerMakerName = "HalvoyLabs";
// A loaded caption holds at most 49 characters, what the resource buffer of 50 left.
constexpr std::size_t kResourceBufferSize = 50;

// Both stay null until SetConnectDialogHooks is called. With no hook to run, Execute shows
// nothing, returns false and puts the login values back.
TConnectDialogHook g_first_hook = nullptr;
TConnectDialogHook g_second_hook = nullptr;

// The six texts of each set: caption, user name, password, server, connect and cancel buttons.
struct TLabelSetTexts {
  // Index of the set's first text; the six occupy base to base + 5, the numbers GetString takes.
  Integer base;
  const char* texts[6];
};
// The texts are UTF-8 here and are converted to the ANSI code page when GetString hands them out.
constexpr TLabelSetTexts kLabelSets[] = {
    {0, {"Соединение", "Имя", "Пароль", "Сервер", "Соединить", "Отмена"}},
    {100, {"Connect", "User Name", "Password", "Server", "Connect", "Cancel"}},
    {200, {"Ouverture de session", "Nom utilisateur", "Mot de passe", "Serveur", "Ok", "Annuler"}},
    {300, {"Anmeldung", "Benutzername", "Kennwort", "Host-Zeichenfolge", "Ok", "Abbrechen"}},
    {400, {"Connessione", "Nome Utente", "Parola d'ordine", "Stringa Conn.Host", "Ok", "Elimina"}},
    {500, {"Rejestracja", "Użytkownik", "Hasło", "Opis hosta", "Ok", "Anuluj"}},
    {600, {"Iniciar Sessão", "Nome do Usuário", "Senha", "Servidor", "Ok", "Cancelar"}},
    {700, {"Conectar", "Usuario", "Clave", "Cadena Conexiyn", "Ok", "Cancelar"}},
};

// The set numbers do not follow the bases: 7 maps to base 0 and 8 to base 700. Set 1 and unlisted
// numbers fall to 100, English.
Integer LabelSetBase(Byte set) {
  switch (set) {
    case 2: return 200;
    case 3: return 300;
    case 4: return 400;
    case 5: return 500;
    case 6: return 600;
    case 7: return 0;
    case 8: return 700;
    default: return 100;
  }
}

// No development environment is recognised: the library runs inside programs only.
bool IsDevelopmentHost(const String& /*hostName*/) { return false; }

}  // namespace

// Replaces both hooks at once, so passing nullptr for one removes it. The pointers are plain
// globals without a lock; set them before a dialog runs on another thread.
void SetConnectDialogHooks(TConnectDialogHook first, TConnectDialogHook second) noexcept {
  g_first_hook = first;
  g_second_hook = second;
}

// ---- Options -----------------------------------------------------------------------------------

TConnectDialogOption::TConnectDialogOption(TCustomConnectDialog* owner, TKind kind, Integer order,
                                           bool visible)
    : owner_(owner), kind_(kind), order_(order), visible_(visible) {}

// A negative order is ignored and the former one stays.
void TConnectDialogOption::SetOrder(Integer value) {
  if (value >= 0) order_ = value;
}

// An equal caption returns before the owner is told, so writing the same text again does not turn
// a chosen label set into a custom one.
void TConnectDialogOption::SetCaption(const String& value) {
  if (value == caption_) return;
  caption_ = value;
  if (owner_ != nullptr) owner_->LabelsChanged();
}

// Copies caption and visibility through the setters, so the destination's own dialog hears of a
// new caption. Kind and order stay as the destination has them. Other destination types are left
// to the base class.
void TConnectDialogOption::AssignTo(TPersistent* dest) const {
  if (auto* option = dynamic_cast<TConnectDialogOption*>(dest)) {
    option->SetCaption(caption_);
    option->SetVisible(visible_);
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- The dialog --------------------------------------------------------------------------------

TCustomConnectDialog::TCustomConnectDialog(TComponent* owner)
    : TComponent(owner),
      server_option_(MakeOwned<TConnectDialogOption>(this, TConnectDialogOption::okServer, 0, true)),
      user_name_option_(MakeOwned<TConnectDialogOption>(this, TConnectDialogOption::okUserName, 1, true)),
      password_option_(MakeOwned<TConnectDialogOption>(this, TConnectDialogOption::okPassword, 2, true)) {
  // English until a set is chosen, so a new dialog never shows empty labels.
  SetLabelSet(1);
}

TCustomConnectDialog::~TCustomConnectDialog() = default;

// Finds the set whose six indexes include the given one: 203 lies in 200..205, and 203 - 200 = 3
// picks "Serveur". An index between sets, such as 106, gives an empty string.
String TCustomConnectDialog::GetString(Integer index) {
  for (const TLabelSetTexts& set : kLabelSets) {
    if (index >= set.base && index < set.base + 6) {
      const String text = Utf8ToAnsi(set.texts[index - set.base]);
      return text.substr(0, AnsiCutLength(text, kResourceBufferSize - 1));
    }
  }
  return String();
}

// Set 0 stands for captions of the program's own: the number is recorded and the texts stay as
// they are. For other sets loading_labels_ is raised first, because each SetCaption below calls
// LabelsChanged, which would otherwise put label_set_ back to 0.
void TCustomConnectDialog::SetLabelSet(Byte value) {
  loading_labels_ = true;
  try {
    label_set_ = value;
    if (value != 0) {
      const Integer base = LabelSetBase(value);
      Caption = GetString(base + 0);
      ConnectButton = GetString(base + 4);
      CancelButton = GetString(base + 5);
      server_option_->SetCaption(GetString(base + 3));
      user_name_option_->SetCaption(GetString(base + 1));
      password_option_->SetCaption(GetString(base + 2));
    }
  } catch (...) {
    // Left raised after a failure, the flag would make LabelsChanged ignore later caption changes.
    loading_labels_ = false;
    throw;
  }
  loading_labels_ = false;
}

// A caption changed by hand no longer belongs to a language set, so the set becomes 0. Captions
// arriving while the component is being streamed in do not count, or they would wipe the set
// stored with them.
void TCustomConnectDialog::LabelsChanged() {
  if (ComponentState().Contains(csLoading) || ComponentState().Contains(csReading) || loading_labels_) return;
  label_set_ = 0;
}

// The dialog does not own the connection. It registers for free notification with the new one and
// withdraws from the old one, so at most one connection set here has the dialog registered.
void TCustomConnectDialog::SetConnection(TCustomDAConnection* value) {
  if (value == connection_) return;
  if (connection_ != nullptr) connection_->RemoveFreeNotification(this);
  connection_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

// CheckServerEnumerator calls this, so a derived dialog must override it before GetServerList can
// be used without the server history.
TClass TCustomConnectDialog::GetServerEnumeratorClass() const { AssertFailed("Must be overrided"); }

// Takes ownership of value and destroys the former enumerator. The test for the same pointer keeps
// a repeated assignment from destroying the object it is meant to keep.
void TCustomConnectDialog::SetServerEnumerator(TDalServerEnumerator* value) {
  if (value == server_enumerator_.get()) return;
  server_enumerator_.reset(value);
}

// Creates the enumerator on first use and keeps it between calls; it is replaced when its class is
// not exactly the one GetServerEnumeratorClass now names.
void TCustomConnectDialog::CheckServerEnumerator() {
  const TClass cls = GetServerEnumeratorClass();
  if (server_enumerator_ == nullptr || server_enumerator_->ClassType() != cls) {
    SetServerEnumerator(NewObjectOf<TDalServerEnumerator>(cls));
  }
}

void TCustomConnectDialog::GetServerList(TStrings* list) {
  if (!UseServerHistory) {
    CheckServerEnumerator();
    server_enumerator_->GetServerList(list);
    // An enumerator that found nothing falls through to the remembered servers.
    if (list->Count() > 0) return;
  }
  LoadServerListFromRegistry(list);
}

// Unsorted, the sequence is server, user name, password. Sorted, it follows Order; std::sort
// promises no sequence for equal values, so a fixed layout needs distinct orders. The pointers
// still belong to the dialog.
void TCustomConnectDialog::GetOptions(std::vector<TConnectDialogOption*>& options, bool sort) {
  options = {server_option_.get(), user_name_option_.get(), password_option_.get()};
  if (sort) {
    std::sort(
        options.begin(), options.end(),
        [](const TConnectDialogOption* a, const TConnectDialogOption* b) { return a->Order() < b->Order(); });
  }
}

// The static is initialised on the first call and shared by all dialogs.
TRegistryStore& TCustomConnectDialog::Registry() const {
  // The process's store lives as long as the process; the reference stays good.
  static const std::shared_ptr<TRegistryStore> store = CurrentUserRegistry();
  return *store;
}

// Login values are kept per host program: with a GetHostAppName of Orders the key ends in
// Connect\Orders.
String TCustomConnectDialog::GetApplicationKey() const {
  return GetKeyPath() + "Connect\\" + GetHostAppName();
}

// Returns the path to read from, or an empty string when neither key exists. The comparison with
// key saves a second lookup when the path does not contain the maker's name.
String TCustomConnectDialog::OpenKeyForReading(const String& key) const {
  if (Registry().KeyExists(key)) return key;
  const String former = StringReplace(key, kMakerName, kFormerMakerName, {rfIgnoreCase});
  if (former != key && Registry().KeyExists(former)) return former;
  return String();
}

// Entries are numbered from 1 and reading stops at the first missing number, so a gap hides what
// follows it. The list is cleared even when there is no key.
void TCustomConnectDialog::LoadServerListFromRegistry(TStrings* list) {
  const String key = OpenKeyForReading(GetConnectKey());
  list->Clear();
  if (key.empty()) return;
  String value;
  for (Integer n = 1; Registry().ReadString(key, Format("%s %d", {GetServerStoreName(), n}), value); ++n) {
    list->Add(value);
  }
}

void TCustomConnectDialog::SaveServerListToRegistry() {
  if (connection_ == nullptr || connection_->Server().empty()) return;
  TStringList history;
  // The history must be in memory before the first write, which overwrites entry 1. When it came
  // from the former key, the writes below carry it over to the current one.
  LoadServerListFromRegistry(&history);
  const String key = GetConnectKey();
  TRegistryStore& registry = Registry();
  registry.CreateKey(key);
  const String server = connection_->Server();
  // n is always the next free number. With the history A, a, B and the server A, entry 1 becomes
  // A, the first two old entries are skipped as equal regardless of case, entry 2 becomes B, and
  // the delete at the end removes the old entry 3.
  Integer n = 1;
  registry.WriteString(key, Format("%s %d", {GetServerStoreName(), n++}), server);
  for (Integer i = 0; i < history.Count(); ++i) {
    if (CompareText(history.Strings(i), server) == 0) continue;
    registry.WriteString(key, Format("%s %d", {GetServerStoreName(), n++}), history.Strings(i));
  }
  // A duplicate dropped from the history shortens it: the old last entry must not stay behind.
  registry.DeleteValue(key, Format("%s %d", {GetServerStoreName(), n}));
}

// The value of a hidden option is deleted rather than skipped, so an older one does not return
// when the option is shown again.
void TCustomConnectDialog::SaveInfoToRegistry(TRegistryStore& registry, const String& key) {
  if (user_name_option_->Visible()) {
    registry.WriteString(key, "Username", connection_->Username());
  } else {
    registry.DeleteValue(key, "Username");
  }
  if (server_option_->Visible()) {
    registry.WriteString(key, GetServerStoreName(), connection_->Server());
  } else {
    registry.DeleteValue(key, GetServerStoreName());
  }
  // Turning SavePassword off also removes a password stored earlier.
  if (password_option_->Visible() && SavePassword) {
    registry.WriteString(key, "Password", connection_->EncryptedPassword());
  } else {
    registry.DeleteValue(key, "Password");
  }
}

// Mirrors SaveInfoToRegistry: a hidden option or a missing value leaves the connection's present
// setting alone.
void TCustomConnectDialog::LoadInfoFromRegistry(TRegistryStore& registry, const String& key) {
  String value;
  if (user_name_option_->Visible() && registry.ReadString(key, "Username", value))
    connection_->SetUsername(value);
  if (server_option_->Visible() && registry.ReadString(key, GetServerStoreName(), value)) {
    connection_->SetServer(value);
  }
  if (password_option_->Visible() && SavePassword && registry.ReadString(key, "Password", value)) {
    connection_->SetEncryptedPassword(value);
  }
}

// Remembers the login values, fills in the stored ones, runs the hook, and saves on acceptance. A
// refusal or an exception puts the remembered values back; after success the connection keeps
// those it was given meanwhile.
bool TCustomConnectDialog::Execute() {
  if (connection_ == nullptr) DatabaseError(SConnectionNotDefined);
  // The local pointer makes the restore reach the connection the values came from, even if the
  // hook assigns another one to the dialog.
  TCustomDAConnection* connection = connection_;
  const String username = connection->Username();
  const String password = connection->Password();
  const String server = connection->Server();
  const bool development = IsDevelopmentHost(GetHostAppName());
  bool result = false;
  try {
    if (StoreLogInfo) {
      const String key = OpenKeyForReading(GetApplicationKey());
      if (!key.empty() && (!development || connection->Username().empty())) {
        LoadInfoFromRegistry(Registry(), key);
      }
      // Without SavePassword the dialog starts with an empty password; refusing it brings the
      // earlier one back.
      if (!development && !SavePassword) connection->SetPassword(String());
    }
    const TClass dialogClass = DialogClass();
    const String className = dialogClass != nullptr ? String(dialogClass->ClassName()) : String();
    const bool fmx = className.size() >= 3 && LowerCase(className.substr(className.size() - 3)) == "fmx";
    if (development && fmx && g_second_hook != nullptr) {
      result = g_second_hook(this);
    } else if (g_first_hook != nullptr) {
      result = g_first_hook(this);
    }
    // Still inside the try block: if saving fails, the login values are restored and the error
    // passed on, although the dialog was accepted.
    if (result && StoreLogInfo) {
      SaveServerListToRegistry();
      const String key = GetApplicationKey();
      Registry().CreateKey(key);
      SaveInfoToRegistry(Registry(), key);
    }
  } catch (...) {
    connection->SetUsername(username);
    connection->SetPassword(password);
    connection->SetServer(server);
    throw;
  }
  if (!result) {
    connection->SetUsername(username);
    connection->SetPassword(password);
    connection->SetServer(server);
  }
  return result;
}

}  // namespace halvoy
