// The loopback server: one thread, select() over the listening socket and the open connections,
// one request per connection, files read per request with ranges.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "loopback_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "errors.h"

namespace qern::tool {

namespace {

#if defined(_WIN32)
using Socket = SOCKET;
// SOCKET is an unsigned type, so a failed call has to be recognised by comparing with this value,
// not by testing for a negative number.
constexpr Socket kNoSocket = INVALID_SOCKET;
void closeSocket(Socket s) { closesocket(s); }
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
void closeSocket(Socket s) { close(s); }
#endif

#if defined(MSG_NOSIGNAL)
constexpr int kSendFlags = MSG_NOSIGNAL;  // a browser that hangs up mid-answer must not stop the tool
#else
constexpr int kSendFlags = 0;
#endif
// What the page may do: its own scripts, its worker from a blob, WebAssembly, requests to this
// server alone; no frames around it, no plugins.
constexpr const char* kPagePolicy =
    "Content-Security-Policy: default-src 'self'; script-src 'self' blob: 'wasm-unsafe-eval'; worker-src blob:; "
    "connect-src 'self'; style-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'\r\n";
// Tested after a read that did not complete the request. A read adds at most 4096 bytes, so
// `received` can reach 20480 bytes before the connection is refused.
constexpr size_t kLongestRequest = 16 * 1024;
// Measured from acceptance, as arriving bytes do not renew `since`: a request that trickles in is
// cut off too.
constexpr auto kIdleLimit = std::chrono::seconds(15);
// Bounds one send, which also keeps the length within an int, and sets the file buffer's size. A
// file of 600000 bytes is read in pieces of 262144, 262144 and 75712.
constexpr size_t kSendChunk = 256 * 1024;

// Holds the socket without owning it: there is no destructor, so serve must close the socket
// before it drops the entry. `received` collects the request until its blank line arrives.
struct Connection {
  Socket socket;
  std::string received;
  std::chrono::steady_clock::time_point since;
};

// The lambda takes an unsigned char because std::tolower is undefined for the negative values a
// plain char may hold.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The value of header `name` (lower case) in the request, or nothing.
std::string headerValue(const std::string& request, const std::string& name) {
  // Starts at the end of the request line, so that line is not itself taken for a header.
  size_t at = request.find("\r\n");
  while (at != std::string::npos && at + 2 < request.size()) {
    const size_t next = request.find("\r\n", at + 2);
    const std::string line = request.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    // Splits at the first colon, which leaves the one before the port in a Host value intact. The
    // first header with the name wins, and an absent header looks the same as an empty one.
    const size_t colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == name) {
      size_t start = colon + 1;
      while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
      size_t end = line.size();
      while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
      return line.substr(start, end - start);
    }
    at = next;
  }
  return {};
}

// Stops at 19 digits because the largest such number, 9999999999999999999, still fits in 64 bits;
// std::stoull would throw on a longer one that does not.
bool digitsOnly(const std::string& text) {
  return !text.empty() && text.size() < 20 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Puts the short body straight after the blank line in `headers` and leaves `file` empty, so
// sendAnswer has nothing further to send. For "Not Found" the length is 10, the newline included.
HttpAnswer plain(int status, const char* reason) {
  HttpAnswer out;
  out.status = status;
  const std::string body = std::string(reason) + "\n";
  out.headers = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
  return out;
}

// send may take fewer bytes than offered, so the loop moves on by what was taken. A result of 0
// counts as failure, which keeps the loop from spinning.
bool sendAll(Socket socket, const char* data, size_t size) {
  while (size > 0) {
    const int sent = static_cast<int>(::send(socket, data, static_cast<int>(std::min(size, kSendChunk)), kSendFlags));
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

void sendAnswer(Socket socket, const HttpAnswer& answer) {
  if (!sendAll(socket, answer.headers.data(), answer.headers.size()) || answer.file.empty()) return;
  std::ifstream in(answer.file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(answer.from));
  std::vector<char> buffer(kSendChunk);
  // Counts down from the length already promised in the headers. If the file has become shorter
  // since, the loop ends early and the answer stops short of that length.
  for (uint64_t left = answer.count; left > 0 && in;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    in.read(buffer.data(), static_cast<std::streamsize>(n));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0 || !sendAll(socket, buffer.data(), got)) return;
    left -= got;
  }
}

#if defined(_WIN32)
// Winsock must be started before the first socket call, and a startup needs its matching cleanup.
struct SocketLibrary {
  SocketLibrary() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~SocketLibrary() { WSACleanup(); }
};
#endif

}  // namespace

LoopbackServer::~LoopbackServer() {
  if (listener_ != -1) closeSocket(static_cast<Socket>(listener_));
}

// Must run before serve and answer: it sets listener_, which serve waits on, and host_, which
// answer compares with.
uint16_t LoopbackServer::listen() {
#if defined(_WIN32)
  // A static local, so Winsock is started on the first call and stays up until the program ends.
  static SocketLibrary library;
#endif
  const Socket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == kNoSocket) throw UsageError("cannot open a socket for the page");
  // Stored before the steps that can throw, so the destructor closes the socket if bind, listen or
  // getsockname fails.
  listener_ = static_cast<intptr_t>(listener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which is why getsockname has to be asked for it
  // afterwards.
  address.sin_port = 0;
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    throw UsageError("cannot listen on the loopback address");
  }
  socklen_t length = sizeof address;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw UsageError("cannot tell the port the page is served on");
  }
  const uint16_t port = ntohs(address.sin_port);
  host_ = "127.0.0.1:" + std::to_string(port);
  return port;
}

// Prepares an answer without sending it. Checks run in a fixed order, request line, method, host,
// route, then range, and the first to fail decides the status.
HttpAnswer LoopbackServer::answer(const std::string& request) const {
  const size_t lineEnd = request.find("\r\n");
  const std::string line = request.substr(0, lineEnd);
  const size_t firstSpace = line.find(' ');
  const size_t secondSpace = firstSpace == std::string::npos ? std::string::npos : line.find(' ', firstSpace + 1);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which makes the target the two characters
  // from position 4.
  if (secondSpace == std::string::npos || line.compare(secondSpace + 1, 5, "HTTP/") != 0) return plain(400, "Bad Request");
  const std::string method = line.substr(0, firstSpace);
  std::string target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  if (method != "GET" && method != "HEAD") return plain(405, "Method Not Allowed");
  // The text must equal the numeric address and port listen recorded, so a request that reaches
  // this port under another host name, or with no Host header, gets 421.
  if (headerValue(request, "host") != host_) return plain(421, "Misdirected Request");
  target = target.substr(0, target.find('?'));
  // The target is just a key into the routes, after its query is cut off; it is not used to build
  // a file path.
  const auto route = routes_.find(target);
  if (route == routes_.end()) return plain(404, "Not Found");

  // Opened at its end so that tellg gives the size, afresh for this request.
  std::ifstream in(route->second.path, std::ios::binary | std::ios::ate);
  if (!in) return plain(404, "Not Found");
  const auto size = static_cast<uint64_t>(in.tellg());
  HttpAnswer out;
  out.status = 200;
  out.from = 0;
  out.count = size;
  const std::string range = headerValue(request, "range");
  if (!range.empty()) {
    // One range, "bytes=FIRST-LAST" or "bytes=FIRST-"; anything else is answered whole.
    const size_t dash = range.find('-');
    if (range.rfind("bytes=", 0) == 0 && dash != std::string::npos && range.find(',') == std::string::npos) {
      const std::string first = range.substr(6, dash - 6);
      const std::string last = range.substr(dash + 1);
      if (digitsOnly(first) && (last.empty() || digitsOnly(last))) {
        const uint64_t from = std::stoull(first);
        // With an empty file size - 1 wraps round, but `from` >= 0 is then true and the range is
        // refused before `to` counts.
        uint64_t to = last.empty() ? size - 1 : std::stoull(last);
        if (from >= size || to < from) {
          HttpAnswer refused = plain(416, "Range Not Satisfiable");
          // Goes in right after the status line, because plain has already put the body at the end
          // of this string.
          refused.headers.insert(refused.headers.find("\r\n") + 2, "Content-Range: bytes */" + std::to_string(size) + "\r\n");
          return refused;
        }
        // A last byte past the end is cut back: "bytes=900-2000" of a 1000-byte file gives 900 to
        // 999, a count of 100, as both ends are included.
        to = std::min(to, size - 1);
        out.status = 206;
        out.from = from;
        out.count = to - from + 1;
      }
    }
  }
  out.headers = std::string("HTTP/1.1 ") + (out.status == 206 ? "206 Partial Content" : "200 OK") +
                "\r\nContent-Type: " + route->second.contentType + "\r\nContent-Length: " + std::to_string(out.count) +
                "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                "\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n" + kPagePolicy;
  if (out.status == 206) {
    out.headers += "Content-Range: bytes " + std::to_string(out.from) + "-" + std::to_string(out.from + out.count - 1) +
                   "/" + std::to_string(size) + "\r\n";
  }
  out.headers += "\r\n";
  // HEAD gets the same headers, length included, but no file, so sendAnswer stops after them.
  if (method == "GET" && out.count > 0) out.file = route->second.path;
  return out;
}

// Runs until `seconds` have passed, or without limit when it is 0. A round waits for activity,
// accepts at most one connection, then reads once from those that are ready; a complete request
// goes through answer and sendAnswer on this same thread, so the others wait meanwhile.
void LoopbackServer::serve(unsigned seconds) {
  const Socket listener = static_cast<Socket>(listener_);
  const auto start = std::chrono::steady_clock::now();
  std::vector<Connection> connections;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (seconds && now - start >= std::chrono::seconds(seconds)) break;
    // Rebuilt for each round because select overwrites the set with the sockets that are ready.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    Socket highest = listener;
    for (const Connection& c : connections) {
      FD_SET(c.socket, &readable);
      highest = std::max(highest, c.socket);
    }
    // Wakes the loop after a second without traffic, so that the deadline and the idle limit are
    // still noticed.
    timeval wait{1, 0};
    const int ready = ::select(static_cast<int>(highest + 1), &readable, nullptr, nullptr, &wait);
    // After a failed select the set's contents mean nothing, so the round is abandoned.
    if (ready < 0) continue;
    if (FD_ISSET(listener, &readable) && connections.size() < FD_SETSIZE - 1) {
      const Socket accepted = ::accept(listener, nullptr, nullptr);
      // This socket was not in the set given to select, so its first read comes in a later round.
      if (accepted != kNoSocket) connections.push_back({accepted, {}, std::chrono::steady_clock::now()});
    }
    for (auto c = connections.begin(); c != connections.end();) {
      bool done = false;
      if (FD_ISSET(c->socket, &readable)) {
        char buffer[4096];
        const int got = static_cast<int>(::recv(c->socket, buffer, sizeof buffer, 0));
        if (got <= 0) {
          done = true;
        } else {
          c->received.append(buffer, static_cast<size_t>(got));
          // Searches everything received so far, since the blank line may be split between two
          // reads.
          if (c->received.find("\r\n\r\n") != std::string::npos) {
            sendAnswer(c->socket, answer(c->received));
            done = true;
          } else if (c->received.size() > kLongestRequest) {
            sendAnswer(c->socket, plain(431, "Request Header Fields Too Large"));
            done = true;
          }
        }
      }
      if (!done && std::chrono::steady_clock::now() - c->since > kIdleLimit) done = true;
      if (done) {
        closeSocket(c->socket);
        // erase returns the next entry, so the iterator is advanced in the other branch alone.
        c = connections.erase(c);
      } else {
        ++c;
      }
    }
  }
  // Drops connections still waiting when time runs out; the listener is left to the destructor.
  for (const Connection& c : connections) closeSocket(c.socket);
}

}  // namespace qern::tool
