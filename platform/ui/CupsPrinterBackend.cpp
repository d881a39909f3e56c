#include "platform/ui/CupsPrinterBackend.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <functional>
#include <thread>

#include "platform/rtl/CodePage.h"

namespace halvoy {

namespace {

// A wait that ran out ends the request. The library tries a request again after such an end,
// each time with the full wait: once the time is up, the tries after it wait no more.
int GiveUp(http_t* http, void* expired) {
  *static_cast<bool*>(expired) = true;
  httpSetTimeout(http, 0.001, GiveUp, expired);
  return 0;
}

// The service never gets to ask for a password on the terminal: the program has none to show
// it on, and the request would wait for ever.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Each request runs on a thread of its own: the library keeps its password callback and its last
// answer per thread, so the request asks for no password and leaves the caller's thread as it was
// (the printing layer keeps its own password dialog there, and its jobs' answers).
TPrinterReply OnOwnThread(const std::function<TPrinterReply()>& request) {
  TPrinterReply reply;
  std::exception_ptr error;
  std::thread([&] {
    cupsSetPasswordCB2(NoPassword, nullptr);
    try {
      reply = request();
    } catch (...) {
      error = std::current_exception();
    }
  }).join();
  if (error) std::rethrow_exception(error);
  return reply;
}

// A text attribute's first value; an attribute that came without one reads as "".
String TextOf(ipp_attribute_t* attribute) {
  const char* text = ippGetString(attribute, 0, nullptr);
  return text != nullptr ? Utf8ToAnsi(text) : String();
}

TPrinterReply ReplyOf(ipp_status_t status, bool answered) {
  TPrinterReply reply;
  if (status < IPP_STATUS_ERROR_BAD_REQUEST) return reply;
  reply.message = Utf8ToAnsi(cupsLastErrorString());
  if (status == IPP_STATUS_ERROR_NOT_FOUND) {
    reply.outcome = TPrinterOutcome::poNoSuchPrinter;
  } else if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE ||
             (!answered && status >= IPP_STATUS_ERROR_INTERNAL)) {
    reply.outcome = TPrinterOutcome::poNoService;
  } else {
    reply.outcome = TPrinterOutcome::poRefused;
  }
  return reply;
}

TPrinterReply NoSuchPrinter(const String& name) {
  return {TPrinterOutcome::poNoSuchPrinter, "No printer named \"" + name + "\""};
}

// The queue of a printer name: an instance's is its printer's.
std::string QueueOf(const String& name) { return AnsiToUtf8(name.substr(0, name.find('/'))); }

struct TResponse {
  ipp_t* ipp = nullptr;
  explicit TResponse(ipp_t* response) : ipp(response) {}
  ~TResponse() { ippDelete(ipp); }
  TResponse(const TResponse&) = delete;
  TResponse& operator=(const TResponse&) = delete;
};

// "host", "host:port", "[v6 address]:port" or a socket path; the port stays as it is when the
// name has none.
void SplitServer(const String& server, std::string& host, int& port) {
  host = server;
  if (server.front() == '/') return;
  const bool bracketed = server.front() == '[';
  const std::size_t colon = server.rfind(':');
  const bool hasPort = colon != std::string::npos && colon + 1 < server.size() &&
                       (bracketed ? server[colon - 1] == ']' : server.find(':') == colon) &&
                       std::all_of(server.begin() + static_cast<std::ptrdiff_t>(colon) + 1, server.end(),
                                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  if (hasPort) {
    port = std::atoi(server.c_str() + colon + 1);
    host = server.substr(0, colon);
  }
  if (bracketed && host.size() >= 2 && host.back() == ']') host = host.substr(1, host.size() - 2);
}

}  // namespace

// One connection to the service, every wait on it bounded.
class TCupsPrinterBackend::TSession {
 public:
  TSession(const String& server, Integer timeoutMs) {
    std::string host = cupsServer();
    int port = ippPort();
    if (!server.empty()) SplitServer(server, host, port);
    http_ = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr);
    where_ = Utf8ToAnsi(host) + ":" + std::to_string(port);
    timeoutMs_ = timeoutMs;
    if (http_ == nullptr) {
      failure_ = {TPrinterOutcome::poNoService, "The print service at " + where_ + " cannot be reached"};
      return;
    }
    httpSetTimeout(http_, timeoutMs / 1000.0, GiveUp, &expired_);
  }
  ~TSession() {
    if (http_ != nullptr) httpClose(http_);
  }
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  http_t* Http() const { return http_; }
  const TPrinterReply& Failure() const { return failure_; }
  // The reply of a request that failed because the service kept quiet.
  TPrinterReply Checked(TPrinterReply reply) const {
    if (expired_ && !reply.Ok()) {
      reply = {TPrinterOutcome::poNoService, "The print service at " + where_ + " did not answer within " +
                                                 std::to_string(timeoutMs_) + " ms"};
    }
    return reply;
  }

  // An IPP request on the printer's queue, with the user's name.
  static ipp_t* Request(ipp_op_t operation, const String& name) {
    ipp_t* request = ippNewRequest(operation);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", QueueOf(name).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
  }

  // Sends the request (which it frees); the reply says how it ended.
  TPrinterReply Send(ipp_t* request, const char* resource, TResponse& response) const {
    response.ipp = cupsDoRequest(http_, request, resource);
    return Checked(ReplyOf(response.ipp != nullptr ? ippGetStatusCode(response.ipp) : cupsLastError(),
                           response.ipp != nullptr));
  }

 private:
  http_t* http_ = nullptr;
  TPrinterReply failure_;
  String where_;
  Integer timeoutMs_ = 0;
  bool expired_ = false;
};

TCupsPrinterBackend::TCupsPrinterBackend(String server, Integer timeoutMs)
    : server_(std::move(server)), timeoutMs_(timeoutMs) {}

TPrinterReply TCupsPrinterBackend::ListDestinations(std::vector<String>* names, String* defaultName) {
  if (names != nullptr) names->clear();
  if (defaultName != nullptr) defaultName->clear();
  const TSession session(server_, timeoutMs_);
  if (session.Http() == nullptr) return session.Failure();
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(session.Http(), &dests);
  // A service without printers answers "not found".
  const ipp_status_t status = cupsLastError();
  if (count == 0 && status != IPP_STATUS_ERROR_NOT_FOUND) {
    const TPrinterReply reply = session.Checked(ReplyOf(status, status < IPP_STATUS_ERROR_INTERNAL));
    if (!reply.Ok()) return reply;
  }
  for (int i = 0; i < count; ++i) {
    String name = Utf8ToAnsi(dests[i].name);
    if (dests[i].instance != nullptr) name += "/" + Utf8ToAnsi(dests[i].instance);
    if (dests[i].is_default && defaultName != nullptr) *defaultName = name;
    if (names != nullptr) names->push_back(std::move(name));
  }
  cupsFreeDests(count, dests);
  return TPrinterReply();
}

TPrinterReply TCupsPrinterBackend::GetPrinters(std::vector<String>& names) {
  return OnOwnThread([&] { return ListDestinations(&names, nullptr); });
}

TPrinterReply TCupsPrinterBackend::GetDefaultPrinter(String& name) {
  return OnOwnThread([&] { return ListDestinations(nullptr, &name); });
}

TPrinterReply TCupsPrinterBackend::GetPrinterStatus(const String& name, TPrinterStatus& status) {
  return OnOwnThread([&] { return AskStatus(name, status); });
}

TPrinterReply TCupsPrinterBackend::GetJobs(const String& name, std::vector<TPrintJob>& jobs) {
  return OnOwnThread([&] { return AskJobs(name, jobs); });
}

TPrinterReply TCupsPrinterBackend::AskStatus(const String& name, TPrinterStatus& status) {
  status = TPrinterStatus();
  if (QueueOf(name).empty()) return NoSuchPrinter(name);
  const TSession session(server_, timeoutMs_);
  if (session.Http() == nullptr) return session.Failure();
  ipp_t* request = TSession::Request(IPP_OP_GET_PRINTER_ATTRIBUTES, name);
  static const char* const kWanted[] = {"printer-state", "printer-state-reasons", "printer-state-message",
                                        "printer-is-accepting-jobs"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", std::size(kWanted),
                nullptr, kWanted);
  TResponse response(nullptr);
  const TPrinterReply reply = session.Send(request, "/", response);
  if (!reply.Ok()) return reply;
  if (ipp_attribute_t* a = ippFindAttribute(response.ipp, "printer-state", IPP_TAG_ENUM)) {
    status.state = static_cast<TPrinterState>(ippGetInteger(a, 0));
  }
  if (ipp_attribute_t* a = ippFindAttribute(response.ipp, "printer-state-reasons", IPP_TAG_KEYWORD)) {
    for (int i = 0; i < ippGetCount(a); ++i) {
      const char* reason = ippGetString(a, i, nullptr);
      if (reason != nullptr && std::string_view(reason) != "none")
        status.reasons.push_back(Utf8ToAnsi(reason));
    }
  }
  if (ipp_attribute_t* a = ippFindAttribute(response.ipp, "printer-state-message", IPP_TAG_TEXT)) {
    status.message = TextOf(a);
  }
  if (ipp_attribute_t* a = ippFindAttribute(response.ipp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
    status.acceptingJobs = ippGetBoolean(a, 0) != 0;
  }
  return reply;
}

TPrinterReply TCupsPrinterBackend::AskJobs(const String& name, std::vector<TPrintJob>& jobs) {
  jobs.clear();
  if (QueueOf(name).empty()) return NoSuchPrinter(name);
  const TSession session(server_, timeoutMs_);
  if (session.Http() == nullptr) return session.Failure();
  ipp_t* request = TSession::Request(IPP_OP_GET_JOBS, name);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  static const char* const kWanted[] = {"job-id", "job-name", "job-originating-user-name", "job-state"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", std::size(kWanted),
                nullptr, kWanted);
  TResponse response(nullptr);
  const TPrinterReply reply = session.Send(request, "/", response);
  if (!reply.Ok()) return reply;
  // Each job is a group of attributes; a separator without a name ends it.
  TPrintJob job;
  const auto take = [&] {
    if (job.id > 0) jobs.push_back(job);
    job = TPrintJob();
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response.ipp); a != nullptr;
       a = ippNextAttribute(response.ipp)) {
    const char* attribute = ippGetName(a);
    if (attribute == nullptr || ippGetGroupTag(a) != IPP_TAG_JOB) {
      take();
      continue;
    }
    const std::string_view n(attribute);
    if (n == "job-id") job.id = ippGetInteger(a, 0);
    if (n == "job-state") job.state = static_cast<TPrintJobState>(ippGetInteger(a, 0));
    if (n == "job-name") job.name = TextOf(a);
    if (n == "job-originating-user-name") job.user = TextOf(a);
  }
  take();
  std::sort(jobs.begin(), jobs.end(), [](const TPrintJob& a, const TPrintJob& b) { return a.id < b.id; });
  return reply;
}

TPrinterReply TCupsPrinterBackend::Control(const String& name, int operation) {
  if (QueueOf(name).empty()) return NoSuchPrinter(name);
  const TSession session(server_, timeoutMs_);
  if (session.Http() == nullptr) return session.Failure();
  TResponse response(nullptr);
  return session.Send(TSession::Request(static_cast<ipp_op_t>(operation), name), "/admin/", response);
}

TPrinterReply TCupsPrinterBackend::PurgeJobs(const String& name) {
  return OnOwnThread([&] { return Control(name, IPP_OP_PURGE_JOBS); });
}

TPrinterReply TCupsPrinterBackend::ResumePrinter(const String& name) {
  return OnOwnThread([&] { return Control(name, IPP_OP_RESUME_PRINTER); });
}

}  // namespace halvoy
