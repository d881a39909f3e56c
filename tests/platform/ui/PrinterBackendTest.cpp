// Printers through the test bed's private print server (scripts/cups-bed): lists, the default,
// states, held jobs, purge and resume, and what a request meets when the service is gone.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QPrinterInfo>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/StrUtils.h"
#include "platform/ui/CupsPrinterBackend.h"
#include "platform/ui/QtText.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ui/CupsBed.h"
#include "tests/support/ui/FakePrinterBackend.h"

namespace halvoy {
namespace {

using test::RunCommand;
using test::ShellQuote;
using test::TTestQueue;

// Compares whole strings with letter case, so the reasons must come back spelled exactly as the
// tests write them.
bool Has(const std::vector<String>& list, const String& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A small file to send as a job.
std::string JobFile() {
  // The process id keeps test processes that run side by side from sharing a file. The caller
  // removes it.
  const std::string path = test::CupsBedDir() + "/tmp-job-" + std::to_string(getpid()) + ".txt";
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before the path is returned.
  std::ofstream(path) << "a job\n";
  return path;
}

// The road the program takes with a stopped printer holding jobs, on any backend: the state says
// so, a purge leaves no job, a resume lets it print; the name is found in any letter case.
void PurgeAndResume(IPrinterBackend& backend, const String& name, std::size_t held) {
  // Status, purge and resume are asked in upper case and the job list in the name as given, so
  // both spellings must reach the same printer. A failed ASSERT leaves just this helper, and the
  // calling test goes on.
  const String upper = UpperCase(name);
  TPrinterStatus status;
  ASSERT_TRUE(backend.GetPrinterStatus(upper, status).Ok());
  EXPECT_EQ(status.state, TPrinterState::psStopped);
  EXPECT_TRUE(Has(status.reasons, "paused"));
  std::vector<TPrintJob> jobs;
  ASSERT_TRUE(backend.GetJobs(name, jobs).Ok());
  EXPECT_EQ(jobs.size(), held);
  EXPECT_TRUE(std::is_sorted(jobs.begin(), jobs.end(), [](auto& a, auto& b) { return a.id < b.id; }));

  const TPrinterReply purged = backend.PurgeJobs(upper);
  ASSERT_TRUE(purged.Ok()) << purged.message;
  // The vector still holds the jobs of the first call, so finding it empty also proves that
  // GetJobs replaces what was there.
  ASSERT_TRUE(backend.GetJobs(name, jobs).Ok());
  EXPECT_TRUE(jobs.empty());
  const TPrinterReply resumed = backend.ResumePrinter(upper);
  ASSERT_TRUE(resumed.Ok()) << resumed.message;
  ASSERT_TRUE(backend.GetPrinterStatus(name, status).Ok());
  // Asks for "not stopped" and not for idle, since a resumed printer may already be at work.
  EXPECT_NE(status.state, TPrinterState::psStopped);
  EXPECT_FALSE(Has(status.reasons, "paused"));
}

TEST(CupsPrinterBackendTest, ListsThePrintersInThePrintingLayersOrder) {
  HALVOY_REQUIRE_CUPS();
  // Created in reverse alphabetical order, so a list in order of creation would not pass for a
  // sorted one.
  const TTestQueue zulu("zulu"), alpha("alpha");
  TCupsPrinterBackend backend;
  std::vector<String> names;
  const TPrinterReply reply = backend.GetPrinters(names);
  ASSERT_TRUE(reply.Ok()) << reply.message;
  // Other tests add and remove queues of their own meanwhile: only the bed's and ours count.
  const auto ours = [&](const std::string& name) {
    return name == test::Env("HALVOY_CUPS_PRINTER") || name == zulu.Name() || name == alpha.Name();
  };
  // Both lists go through the same filter and keep their order, so comparing them compares the
  // order of the backend with that of Qt.
  std::vector<String> listed, qt;
  std::copy_if(names.begin(), names.end(), std::back_inserter(listed), ours);
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    if (ours(FromQString(name))) qt.push_back(FromQString(name));
  }
  // The bed's own printer, zulu and alpha.
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed, qt);
  EXPECT_LT(std::find(listed.begin(), listed.end(), alpha.Name()),
            std::find(listed.begin(), listed.end(), zulu.Name()));
  // The list of the server's own client.
  const std::string lpstat = RunCommand("lpstat -e");
  // lpstat -e prints one name per line. The newline in the search keeps a name from matching the
  // start of a longer one.
  for (const String& name : listed) EXPECT_NE(lpstat.find(name + "\n"), std::string::npos) << name;
}

TEST(CupsPrinterBackendTest, DefaultPrinterIsTheServersAndFollowsAChange) {
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("default");
  // Puts the bed's printer back as default however the test ends, also after a failed ASSERT. It
  // is declared after the queue and so is destroyed first: the default has moved away from the
  // queue before the queue's own destructor runs.
  struct TRestore {
    ~TRestore() { RunCommand("lpadmin -d " + ShellQuote(test::Env("HALVOY_CUPS_PRINTER"))); }
  } restore;
  TCupsPrinterBackend backend;
  // The default goes to the new queue and back again with the same backend object, so an answer
  // remembered from the first round would fail the second.
  for (const std::string& chosen : {queue.Name(), test::Env("HALVOY_CUPS_PRINTER")}) {
    SCOPED_TRACE(chosen);
    RunCommand("lpadmin -d " + ShellQuote(chosen));
    // A value no printer here has, so a call that reports success without writing the name is
    // noticed.
    String name = "stale";
    const TPrinterReply reply = backend.GetDefaultPrinter(name);
    ASSERT_TRUE(reply.Ok()) << reply.message;
    EXPECT_EQ(name, chosen);
    EXPECT_EQ(ToQString(name), QPrinterInfo::defaultPrinterName());
    EXPECT_NE(RunCommand("lpstat -d").find(": " + chosen), std::string::npos);
  }
}

TEST(CupsPrinterBackendTest, StoppedQueueHoldsJobsUntilPurgedAndResumed) {
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("stopped");
  TCupsPrinterBackend backend;
  TPrinterStatus status;
  ASSERT_TRUE(backend.GetPrinterStatus(queue.Name(), status).Ok());
  EXPECT_EQ(status.state, TPrinterState::psIdle);
  EXPECT_TRUE(status.reasons.empty());
  EXPECT_TRUE(status.acceptingJobs);

  // The reason goes to the server as UTF-8 and must come back from the backend as the status
  // message in ANSI.
  RunCommand("cupsdisable -r " + ShellQuote("용지 교체 중") + " " + ShellQuote(queue.Name()));
  ASSERT_TRUE(backend.GetPrinterStatus(queue.Name(), status).Ok());
  EXPECT_EQ(status.state, TPrinterState::psStopped);
  EXPECT_TRUE(Has(status.reasons, "paused"));
  EXPECT_EQ(status.message, Utf8ToAnsi("용지 교체 중"));
  // cupsdisable stops the printing, not the queueing: the printer still takes jobs, which is what
  // lets the next steps pile them up.
  EXPECT_TRUE(status.acceptingJobs);

  const std::string file = JobFile();
  const int first = queue.Submit(file, "진단서");
  const int second = queue.Submit(file, "second");
  // The ids must be real and rising, because the checks below expect the first job at index 0 and
  // the second at index 1.
  ASSERT_GT(first, 0);
  ASSERT_GT(second, first);
  std::vector<TPrintJob> jobs;
  ASSERT_TRUE(backend.GetJobs(queue.Name(), jobs).Ok());
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, first);
  EXPECT_EQ(jobs[0].name, Utf8ToAnsi("진단서"));
  // Jobs that wait for a stopped printer are pending; jsHeld is for a job that is itself on hold.
  EXPECT_EQ(jobs[0].state, TPrintJobState::jsPending);
  // The command's output keeps its line end, so one is added to the user name before comparing.
  EXPECT_EQ(jobs[0].user + "\n", RunCommand("id -un"));
  EXPECT_EQ(jobs[1].id, second);
  EXPECT_EQ(jobs[1].name, "second");

  PurgeAndResume(backend, queue.Name(), 2);
  // The server's own client must see no jobs either. The "|| true" makes the command line succeed
  // whatever lpstat returns for an empty queue.
  EXPECT_EQ(RunCommand("lpstat -o " + ShellQuote(queue.Name()) + " || true"), "");
  // The queue prints again, and the purged jobs never came out.
  const int third = queue.Submit(file, "third");
  // Waits for one output file and then checks its name against the third job's id. Had a purged
  // job been printed after the resume, its file would appear here with a lower number.
  const std::vector<std::string> files = queue.AwaitJobFiles(1);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], queue.JobFolder() + "/job-" + std::to_string(third));
  std::remove(file.c_str());
}

TEST(CupsPrinterBackendTest, QueueRefusingJobsSaysSo) {
  HALVOY_REQUIRE_CUPS();
  const TTestQueue queue("reject");
  // The counterpart of a stopped printer: cupsreject turns new jobs away while the printer itself
  // stays idle, so the two properties have to be reported apart.
  RunCommand("cupsreject " + ShellQuote(queue.Name()));
  TCupsPrinterBackend backend;
  TPrinterStatus status;
  ASSERT_TRUE(backend.GetPrinterStatus(queue.Name(), status).Ok());
  EXPECT_FALSE(status.acceptingJobs);
  EXPECT_EQ(status.state, TPrinterState::psIdle);
}

// Every request of the backend, for tables over the failures.
struct TRequest {
  // One call of the backend with a name for the trace. The call takes a printer name in every
  // entry so that one loop can run them; "list" and "default" ignore it.
  const char* name;
  std::function<TPrinterReply(IPrinterBackend&, const String&)> call;
};

// The entries with a result fill it with a mark first and expect it cleared afterwards. That holds
// for failures, so the table is for requests that must fail: a "list" that found printers would
// trip its own check.
const TRequest kRequests[] = {
    {"list",
     [](IPrinterBackend& b, const String&) {
       std::vector<String> n{"x"};
       auto r = b.GetPrinters(n);
       EXPECT_TRUE(n.empty());
       return r;
     }},
    {"default",
     [](IPrinterBackend& b, const String&) {
       String n = "x";
       auto r = b.GetDefaultPrinter(n);
       EXPECT_EQ(n, "");
       return r;
     }},
    {"status",
     [](IPrinterBackend& b, const String& p) {
       TPrinterStatus s;
       s.message = "x";
       auto r = b.GetPrinterStatus(p, s);
       // After a failure the state must read as unknown and the old message must be gone, so a
       // caller cannot take an earlier answer for a new one.
       EXPECT_EQ(s.state, TPrinterState::psUnknown);
       EXPECT_EQ(s.message, "");
       return r;
     }},
    {"jobs",
     [](IPrinterBackend& b, const String& p) {
       std::vector<TPrintJob> j(1);
       auto r = b.GetJobs(p, j);
       EXPECT_TRUE(j.empty());
       return r;
     }},
    {"purge", [](IPrinterBackend& b, const String& p) { return b.PurgeJobs(p); }},
    {"resume", [](IPrinterBackend& b, const String& p) { return b.ResumePrinter(p); }},
};

TEST(CupsPrinterBackendTest, PrinterRemovedAfterListingIsNoSuchPrinter) {
  HALVOY_REQUIRE_CUPS();
  // Not const like the other queues, because the test removes it halfway.
  TTestQueue queue("gone");
  TCupsPrinterBackend backend;
  std::vector<String> names;
  ASSERT_TRUE(backend.GetPrinters(names).Ok());
  ASSERT_TRUE(Has(names, queue.Name()));
  // The backend has just listed this printer and is used again below, so it must not go on
  // answering from that list.
  queue.Remove();
  // CUPS writes an instance after a slash. Besides the removed name this tries it with an
  // instance, an empty name, and an instance with no printer before it; each must end as "no such
  // printer".
  for (const String& name :
       {String(queue.Name()), String(queue.Name() + "/instance"), String(), String("/x")}) {
    for (const TRequest& request : kRequests) {
      // These two do not depend on a printer name and would succeed here, against what the table
      // expects.
      if (std::string_view(request.name) == "list" || std::string_view(request.name) == "default") continue;
      SCOPED_TRACE(std::string(request.name) + " " + name);
      const TPrinterReply reply = request.call(backend, name);
      EXPECT_EQ(reply.outcome, TPrinterOutcome::poNoSuchPrinter);
      EXPECT_FALSE(reply.message.empty());
    }
  }
}

TEST(CupsPrinterBackendTest, ServerIsNamedAsTheServicesClientsNameIt) {
  HALVOY_REQUIRE_CUPS();
  const std::string bed = test::Env("CUPS_SERVER");
  // Takes what follows the last colon, so "localhost:8631" gives "8631". The cases then combine
  // that port with other spellings of the host.
  const std::string port = bed.substr(bed.rfind(':') + 1);
  // Ports nothing listens on.
  int closedPort = 0, closedPort6 = 0;
  {
    // The listeners are bound just to learn free port numbers, one for IPv4 and one for IPv6. They
    // close at the end of the block, after which a connection to those ports is refused.
    const test::TLoopbackListener probe, probe6(true);
    closedPort = probe.Port();
    closedPort6 = probe6.Port();
  }
  struct TCase {
    std::string server;
    TPrinterOutcome outcome;
  };
  const TCase cases[] = {
      {"", TPrinterOutcome::poOk},  // the environment's
      {"127.0.0.1:" + port, TPrinterOutcome::poOk},
      {"localhost:" + port, TPrinterOutcome::poOk},
      {"127.0.0.1:" + std::to_string(closedPort), TPrinterOutcome::poNoService},
      {"[::1]:" + std::to_string(closedPort6), TPrinterOutcome::poNoService},
      {"127.0.0.1:" + port + "x", TPrinterOutcome::poNoService},  // no port: the host "127.0.0.1:<n>x"
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.server);
    // The second argument limits the wait, so the cases with no service behind them cannot hold up
    // the run.
    TCupsPrinterBackend backend(c.server, 2000);
    TPrinterStatus status;
    EXPECT_EQ(backend.GetPrinterStatus(test::Env("HALVOY_CUPS_PRINTER"), status).outcome, c.outcome);
  }
}

TEST(CupsPrinterBackendTest, RequestsLeaveTheCallersThreadAsItWas) {
  // The printing layer keeps its password dialog on the thread that prints, and learns there how
  // its jobs went.
  HALVOY_REQUIRE_CUPS();
  // Static because the callback is a plain function pointer: its lambda can capture nothing, but
  // it can reach a static local.
  static int asked = 0;
  cupsSetPasswordCB2(
      [](const char*, http_t*, const char*, const char*, void*) -> const char* {
        ++asked;
        return nullptr;
      },
      nullptr);
  // A request on this thread's own connection that gives cupsLastError() a known good value. The
  // response belongs to the caller and is freed at once.
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
  const ipp_status_t before = cupsLastError();
  // Must be a success status. The backend's requests below fail with a missing printer, so an
  // error that leaked into this thread would differ from it.
  ASSERT_LT(before, IPP_STATUS_ERROR_BAD_REQUEST);

  TCupsPrinterBackend backend;
  std::vector<String> names;
  EXPECT_TRUE(backend.GetPrinters(names).Ok());
  EXPECT_EQ(cupsLastError(), before);
  for (const TRequest& request : kRequests) {
    // These two succeed on a running server, which the table's checks for cleared results do not
    // allow; the list was asked separately above.
    if (std::string_view(request.name) == "list" || std::string_view(request.name) == "default") continue;
    SCOPED_TRACE(request.name);
    EXPECT_EQ(request.call(backend, "no-such-printer").outcome, TPrinterOutcome::poNoSuchPrinter);
    EXPECT_EQ(cupsLastError(), before);
  }
  // Asks for a password on this thread directly. A count of 1 proves two things: the callback set
  // above is still in place, and none of the backend's requests called it.
  cupsGetPassword2("password?", CUPS_HTTP_DEFAULT, "POST", "/admin/");
  EXPECT_EQ(asked, 1);
  // Null brings back the library's default callback, so later tests on this thread do not count
  // here.
  cupsSetPasswordCB2(nullptr, nullptr);
}

TEST(CupsPrinterBackendTest, ServiceThatIsGoneOrSilentIsNoServiceWithinTheTimeLimit) {
  // Nothing listens on the first port; the second accepts connections and never answers.
  int closedPort = 0;
  {
    const test::TLoopbackListener probe;
    closedPort = probe.Port();
  }
  // Declared outside the loop because it must stay open through all the requests. The system
  // completes the connections although nothing here accepts them, so the client gets through and
  // then waits for an answer.
  const test::TLoopbackListener silent;
  ASSERT_TRUE(silent.Listening());
  for (const std::string& server :
       {"127.0.0.1:" + std::to_string(closedPort), "127.0.0.1:" + std::to_string(silent.Port())}) {
    // A short limit, since every request to the silent port has to wait it out before it fails.
    TCupsPrinterBackend backend(server, 300);
    for (const TRequest& request : kRequests) {
      SCOPED_TRACE(server + " " + request.name);
      // No server gets as far as looking at the name, so any would do. The whole table runs here,
      // because without a service "list" and "default" must fail too.
      const TPrinterReply reply = request.call(backend, "halvoy");
      EXPECT_EQ(reply.outcome, TPrinterOutcome::poNoService);
      EXPECT_FALSE(reply.message.empty());
    }
  }
}

// One IPP attribute as it travels: value tag, name and value, each length in two bytes.
std::string IppAttribute(char tag, const std::string& name, const std::string& value) {
  // High byte first: the name "job-id" has length 6 and gives the bytes 00 06, a length of 300
  // gives 01 2C. Lengths above 65535 do not fit and would lose their upper part.
  const auto length = [](std::size_t n) {
    return std::string{static_cast<char>(n >> 8), static_cast<char>(n)};
  };
  return tag + length(name.size()) + name + length(value.size()) + value;
}

// A print service on a loopback port that answers every request with the same IPP response.
class TCannedService {
 public:
  explicit TCannedService(std::string response)
      : response_(std::move(response)), thread_([this] {
          // Serves one connection after the other and closes each once it is answered. The loop
          // ends when Accept returns -1, which is what Stop() has to bring about.
          for (int fd; (fd = listener_.Accept(-1)) != -1; ::close(fd)) Answer(fd);
        }) {}
  ~TCannedService() {
    // Stop comes before join: the thread waits in Accept, and joining it first would wait forever.
    listener_.Stop();
    thread_.join();
  }
  std::string Server() const { return "127.0.0.1:" + std::to_string(listener_.Port()); }

 private:
  // Reads the request (saying "continue" where the client waits for it) and sends the response.
  void Answer(int fd) const {
    std::string request;
    char buffer[4096];
    std::size_t end = std::string::npos;
    // Collects input until the blank line that ends the header. One read may bring part of the
    // header or already some of the body, so the search runs over everything received so far. A
    // client that hangs up early gets no answer.
    while ((end = request.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // Header names may come in any letter case, so the header is lowered once for both searches.
    const std::string head = LowerCase(request.substr(0, end));
    const std::size_t length = head.find("content-length:");
    // 15 is the length of "content-length:", and stoul skips the space that follows it. Without
    // that header the body counts as empty.
    const std::size_t body = length == std::string::npos ? 0 : std::stoul(head.substr(length + 15));
    // Has to go out before the body is read: a client that asked for it holds the body back until
    // it arrives, and both sides would wait.
    if (head.find("expect: 100-continue") != std::string::npos) Send(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    // Part of the body may have come with the header. With 260 bytes received and the blank line
    // at 200, 260 - 200 - 4 = 56 bytes are already here. The rest is read and dropped, because
    // closing a socket with unread input can reset the connection before the client has the
    // response.
    for (std::size_t have = request.size() - end - 4; have < body;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      have += static_cast<std::size_t>(n);
    }
    // The length is that of the canned bytes, zeros included, and "close" tells the client not to
    // reuse a connection that the loop is about to shut.
    Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nConnection: close\r\nContent-Length: " +
                 std::to_string(response_.size()) + "\r\n\r\n" + response_);
  }
  // With MSG_NOSIGNAL a client that has already gone causes an error return and not a SIGPIPE,
  // which would end the whole test program.
  static void Send(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // The order of the members matters: the thread uses the listener and the response as soon as it
  // starts, so both must be built before it and stay declared above it.
  test::TLoopbackListener listener_;
  const std::string response_;
  std::thread thread_;
};

// The strings with zero bytes are built with an explicit length, since the constructor without one
// would stop at the first zero. Numbers travel as four bytes, high byte first, so \0\0\0\x07 is
// read as job 7. The second job carries no state, and the test makes no claim about it.
TEST(CupsPrinterBackendTest, JobTextsThatCameWithoutAValueReadAsEmpty) {
  // A job whose name and user came as "no value" (out of band), then one with both.
  const std::string response = std::string("\x02\x00\x00\x00\x00\x00\x00\x01\x01", 9) +
                               IppAttribute('\x47', "attributes-charset", "utf-8") +
                               IppAttribute('\x48', "attributes-natural-language", "en") + '\x02' +
                               IppAttribute('\x21', "job-id", std::string("\0\0\0\x07", 4)) +
                               IppAttribute('\x23', "job-state", std::string("\0\0\0\x04", 4)) +
                               IppAttribute('\x13', "job-name", "") +
                               IppAttribute('\x13', "job-originating-user-name", "") + '\x02' +
                               IppAttribute('\x21', "job-id", std::string("\0\0\0\x08", 4)) +
                               IppAttribute('\x42', "job-name", "report") +
                               IppAttribute('\x42', "job-originating-user-name", "clerk") + '\x03';
  const TCannedService service(response);
  TCupsPrinterBackend backend(service.Server(), 2000);
  std::vector<TPrintJob> jobs;
  // The printer name has no effect on the result, as the service sends the same response to any
  // request.
  const TPrinterReply reply = backend.GetJobs("halvoy", jobs);
  ASSERT_TRUE(reply.Ok()) << reply.message;
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, 7);
  EXPECT_EQ(jobs[0].state, TPrintJobState::jsHeld);
  EXPECT_EQ(jobs[0].name, "");
  EXPECT_EQ(jobs[0].user, "");
  EXPECT_EQ(jobs[1].name, "report");
  EXPECT_EQ(jobs[1].user, "clerk");
}

TEST(FakePrinterBackendTest, TakesTheServicesRoadsAndFailures) {
  test::TFakePrinterBackend fake;
  // Add returns the new printer, whose jobs are set in place. PurgeAndResume needs it stopped,
  // with "paused" among its reasons and its jobs in rising order of id; it must also be found as
  // "OFFICE".
  fake.Add("office", TPrinterState::psStopped, {"paused", "toner-low-warning"}).jobs = {
      {3, "a", "u", TPrintJobState::jsPending}, {7, "b", "u", TPrintJobState::jsHeld}};
  fake.Add("ward");
  PurgeAndResume(fake, "office", 2);
  for (const TRequest& request : kRequests) {
    SCOPED_TRACE(request.name);
    // "list" and "default" take no printer name, so an unknown one cannot make them fail.
    if (std::string_view(request.name) != "list" && std::string_view(request.name) != "default") {
      EXPECT_EQ(request.call(fake, "gone").outcome, TPrinterOutcome::poNoSuchPrinter);
    }
    // The printer "ward" exists, so only the missing service can cause the failure. The flag is
    // cleared again in each round because the next entry's check for an unknown printer needs a
    // working service.
    fake.serviceDown = true;
    EXPECT_EQ(request.call(fake, "ward").outcome, TPrinterOutcome::poNoService);
    fake.serviceDown = false;
  }
  // The refusal is set for one printer by name while the service is up, which keeps it apart from
  // the two failures above.
  fake.refusePurge.insert("ward");
  EXPECT_EQ(fake.PurgeJobs("ward").outcome, TPrinterOutcome::poRefused);
}

}  // namespace
}  // namespace halvoy
