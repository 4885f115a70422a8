// The sign-in: one attempt (LogIn) as a chain of continuations, its three retry timers, the
// cancel icon and the hand-over to the updater when the service publishes another version.
//
// Each continuation carries the SessionSerial of its attempt; a reply that arrives after a reset
// or a cancel finds another serial and changes nothing.
#include <glib.h>
#include <unistd.h>

#include <random>

#include "platform/Connectivity.h"
#include "service/ProtocolError.h"
#include "service/Replies.h"
#include "settings/SettingsFile.h"
#include "shell/TForm1.h"

using namespace quendrix;

namespace {

constexpr int kAutoLoginTicks = 15;
constexpr int kRetryWaitTicks = 180;

#ifdef _WIN32
constexpr const char* kUpdaterName = "QuendrixUpdater.exe";
#else
constexpr const char* kUpdaterName = "QuendrixUpdater";
#endif

wxString Ui(const char* utf8) { return wxString::FromUTF8(utf8); }

wxString CountdownCaption(int seconds) { return Ui("Вход через ") + wxString::Format("%d", seconds) + Ui(" сек."); }

int RandomBetween(int low, int high) {
  static std::mt19937 generator(std::random_device{}());
  return std::uniform_int_distribution<int>(low, high)(generator);
}

// Leading and trailing blanks and control characters go, as the e-mail box may hold them.
Text TrimBlanks(const Text& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

void TForm1::Button1Click(wxCommandEvent&) {
  try {
    Timer2.Stop();
    Timer3.Stop();
    Timer6.Stop();
    State.LoginEmail = TrimBlanks(Utf8ToCp1251(Edit1->GetValue().utf8_string()));
    State.RetryWaitTicks = 0;
    State.AutoLoginTicks = 0;
    State.ReloginTicks = 0;
    LogIn();
  } catch (...) {
  }
}

void TForm1::LogIn() {
  try {
    // 1.
    Edit1->Disable();
    Button1->Disable();
    Button1->SetLabelText(Ui("Выполняется вход ..."));
    // 2.
    if (State.LoginEmail.empty()) {
      Label8->SetLabelText(Ui("Ошибка: Введите E-mail"));
      Button1->SetLabelText(Ui("Войти"));
      Button1->Enable();
      Edit1->Enable();
      return;
    }
    // 3. Whatever follows; a file that cannot be written is no reason to stop.
    WriteSettingsFile(SettingsPath(WorkingDir), CheckBox1->GetValue(), State.LoginEmail);
    // 4.
    if (!(Online ? Online() : IsOnline())) {
      Label8->SetLabelText(Ui("Отсутствует подключение к Интернету"));
      Timer2.Start();
      Image1->Show();
      return;
    }
    // 5. The version check; the rest follows in its continuation.
    const uint64_t session = SessionSerial;
    IdHTTP1->Get("/version.txt", [this, session](ServiceResult result) {
      if (session != SessionSerial) return;
      LogInVersionChecked(std::move(result));
    });
  } catch (...) {
  }
}

void TForm1::LogInVersionChecked(ServiceResult result) {
  try {
    if (!result.Ok()) {
      IdHTTP1->Disconnect();
      Label8->SetLabelText(Ui("Ожидается соединение с сервером"));
      Button1->SetLabelText(Ui("Войти"));
      Button1->Enable();
      Timer2.Start();
      Image1->Show();
      return;
    }
    State.ServerVersion = result.body;
    if (State.ServerVersion != State.ClientVersion) {
      Button1->Disable();
      Edit1->Disable();
      CheckBox1->Disable();
      HandOverToUpdater();
      return;
    }
    // 6.-7.
    State.LoginParams.emplace();
    IdHTTP1->UseBrowserHeaders();
    State.LoginParams->Add("login_name", State.LoginEmail);
    State.LoginParams->Add("login", "submit");
    const uint64_t session = SessionSerial;
    IdHTTP1->Post("/setautorize.php", *State.LoginParams, [this, session](ServiceResult reply) {
      if (session != SessionSerial) return;
      LogInReplied(std::move(reply));
    });
  } catch (...) {
  }
}

void TForm1::LogInReplied(ServiceResult result) {
  try {
    // 8. A missing field or a field 1 that is no number lands in the catch below, as a failed POST.
    if (!result.Ok()) throw ProtocolError(result.detail);
    State.LoginReply = result.body;
    switch (ClassifyLogin(State.LoginReply)) {
      case LoginWord::LoggedTrue: {
        State.LoginFields.emplace(State.LoginReply);
        if (const auto success = ReadLoginSuccess(*State.LoginFields)) {
          SignedIn(success->userId, success->userAgent);
        } else {
          Label8->SetLabelText(Ui("Ошибка загрузки данных"));
          Button1->SetLabelText(Ui("Войти"));
          Button1->Enable();
          Timer2.Start();
          Image1->Show();
        }
        break;
      }
      case LoginWord::LoggedLimit:
        Timer3.Start();
        break;
      case LoginWord::LoggedAlready:
        Label8->SetLabelText(Ui("Программа с этим E-mail уже запущена\nпопытка подключения через 3 минуты"));
        Button1->SetLabelText(Ui("Войти"));
        Button1->Enable();
        Timer6.Start();
        Image1->Show();
        break;
      case LoginWord::Other:
        Label8->SetLabelText(Ui("Пользователь с таким E-mail не найден"));
        Button1->SetLabelText(Ui("Войти"));
        Button1->Enable();
        Edit1->Enable();
        break;
    }
  } catch (const std::exception&) {
    // 9.
    IdHTTP1->Disconnect();
    Label8->SetLabelText(Ui("Ожидается соединение с сервером"));
    Button1->SetLabelText(Ui("Войти"));
    Button1->Enable();
    Timer2.Start();
    Image1->Show();
  }
}

void TForm1::SignedIn(const Text& userId, const Text& userAgent) {
  // 1.
  State.UserId = userId;
  Button1->SetLabelText(Ui("Вход выполнен"));
  ChangeUserAgent(userAgent);
  State.LoggedIn = 1;
  // 2. CheckBox1 hidden first: from here on the window counts as the surf panel.
  for (wxWindow* w : std::initializer_list<wxWindow*>{Image2, Label1, Button1, CheckBox1, Edit1}) w->Hide();
  Edit1->Disable();
  Timer6.Stop();
  Timer2.Stop();
  Panel3->Show();
  // 3.-4.
  State.SiteFields.emplace();
  Label6->SetLabelText(Ui("Работа программы начнется через ") + wxString::Format("%d", State.StartDelay) +
                       Ui(" секунд, пожалуйста подождите ..."));
  State.SetNoSiteParams(Config);
  // 5.
  UseSurfBorder();
  SetClientSize(800, 600);
  Timer1.Start();
  Timer7.Start();
  Image1->Hide();
  // 6. The flag as read at start-up, not as the box stands now.
  if (State.ConfigLines[1] != "1") Maximize(true);
  // 7.
  const wxSize client = GetClientSize();
  Panel5->Move(client.x - 490, client.y - 266);
  // 8. A key held by another program is simply not ours.
  if (HotKey) HotKey->Register("<Alt>F3", [this] { WMHotKey(); });
}

bool TForm1::StartUpdater() {
  const std::filesystem::path res = WorkingDir / "res";
  const std::string program = (res / kUpdaterName).string();
  const std::string folder = res.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-start"), nullptr};
  GError* error = nullptr;
  // No shell; GLib reports a program that is missing or cannot be executed, and reaps the child.
  const gboolean started = g_spawn_async(folder.c_str(), argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return started;
}

void TForm1::HandOverToUpdater() {
  if (!StartUpdater()) {
    // Ending here would leave the member with neither the client nor an update, at every start.
    Label8->SetLabelText(Ui("Ошибка: Не удалось запустить программу обновления"));
    Button1->SetLabelText(Ui("Войти"));
    Button1->Enable();
    Edit1->Enable();
    CheckBox1->Enable();
    return;
  }
  State.ExitMode = 2;
  RequestClose();
}

void TForm1::Timer2Timer(wxTimerEvent&) {
  try {
    ++State.AutoLoginTicks;
    Button1->SetLabelText(CountdownCaption(kAutoLoginTicks - State.AutoLoginTicks));
    if (State.AutoLoginTicks >= kAutoLoginTicks) {
      State.AutoLoginTicks = 0;
      Timer2.Stop();
      Image1->Hide();
      wxCommandEvent click(wxEVT_BUTTON, Button1->GetId());
      Button1Click(click);  // also while the button is disabled
    }
  } catch (...) {
  }
}

void TForm1::Timer3Timer(wxTimerEvent&) {
  try {
    if (State.ReloginTicks == 0) State.ReloginDelay = RandomBetween(2, 5);
    ++State.ReloginTicks;
    Button1->SetLabelText(CountdownCaption(State.ReloginDelay - State.ReloginTicks));
    if (State.ReloginTicks >= State.ReloginDelay) {
      State.ReloginTicks = 0;
      Timer3.Stop();
      LogIn();  // with LoginEmail as it stands; the box is not read again
    }
  } catch (...) {
  }
}

void TForm1::Timer6Timer(wxTimerEvent&) {
  try {
    ++State.RetryWaitTicks;
    Button1->SetLabelText(CountdownCaption(kRetryWaitTicks - State.RetryWaitTicks));
    if (State.RetryWaitTicks >= kRetryWaitTicks) {
      State.RetryWaitTicks = 0;
      Timer6.Stop();
      wxCommandEvent click(wxEVT_BUTTON, Button1->GetId());
      Button1Click(click);
    }
  } catch (...) {
  }
}

void TForm1::Image1Click(wxMouseEvent&) {
  Edit1->Enable();
  Button1->Enable();
  Button1->SetLabelText(Ui("Войти"));
  State.Countdown = 0;
  Timer1.Stop();
  State.AutoLoginTicks = 0;
  Timer2.Stop();
  State.RetryWaitTicks = 0;
  Timer6.Stop();
  State.ReloginTicks = 0;
  Timer3.Stop();
  State.CloseTicks = 0;
  Timer4.Stop();
  State.LogoutTicks = 0;
  Timer5.Stop();
  Image1->Hide();
  // A sign-in still waiting for its reply is cancelled too, so a second one cannot overlap it.
  if (State.LoggedIn == 0) ++SessionSerial;
}
