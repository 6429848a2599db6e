/*
 * Runs a child program with both of its output streams collected into strings, and gives tests a
 * UDP socket to catch datagrams on and a throwaway folder to look into. RunWinProcess joins the
 * arguments through Quoted, hands the write ends of two pipes to the child and lets two threads
 * read until those pipes end. The listener binds in its constructor, so it has to exist before the
 * traffic that Collect is to return. Setup that fails throws instead of leaving a half-made object
 * to a test.
 */
#include "WinTestSupport.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back.
std::string Quoted(const std::string& arg) {
  // Backslashes alone need no quoting, so C:\a\b passes as it is. An empty argument does need the
  // quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are escapes only in front of a quote: there n of them become 2n+1 (one becomes
    // three), elsewhere they stay n.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so a trailing run is doubled; otherwise the last backslash would
  // turn that quote into a literal one.
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// Owns both ends; a null handle marks an end that is already closed, which the destructor then
// skips.
struct TPipe {
  HANDLE Read = nullptr;
  HANDLE Write = nullptr;
  TPipe() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&Read, &Write, &inherit, 0)) throw std::runtime_error("CreatePipe");
    // Both ends are created inheritable for the child's sake; the read end is taken back, as it
    // belongs to this process alone.
    SetHandleInformation(Read, HANDLE_FLAG_INHERIT, 0);
  }
  ~TPipe() {
    if (Read) CloseHandle(Read);
    if (Write) CloseHandle(Write);
  }
  // To be called once the child has its copy: while this process holds a write handle, ReadAll
  // never sees the end of the pipe.
  void CloseWriteEnd() {
    CloseHandle(Write);
    Write = nullptr;
  }
};

void ReadAll(HANDLE from, std::string& into) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

void StartWinsock() {
  // The static runs WSAStartup once per process, however many listeners there are, and remembers a
  // failure for later calls.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup");
}

}  // namespace

TWinProcessResult RunWinProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::string& workDir, int timeoutMs) {
  std::string commandLine = Quoted(program);
  for (const std::string& arg : args) commandLine += " " + Quoted(arg);
  TPipe out, err;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out.Write;
  startup.hStdError = err.Write;
  PROCESS_INFORMATION process{};
  // Handle inheritance must be TRUE for the child to get the pipe ends. A null folder means the
  // current one of this process.
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      workDir.empty() ? nullptr : workDir.c_str(), &startup, &process)) {
    throw std::runtime_error("cannot start " + program);
  }
  CloseHandle(process.hThread);
  out.CloseWriteEnd();
  err.CloseWriteEnd();
  TWinProcessResult result;
  // Both pipes are drained at the same time and during the wait: a child that fills one unread
  // pipe would block and never exit.
  std::thread errReader([&] { ReadAll(err.Read, result.Err); });
  std::thread outReader([&] { ReadAll(out.Read, result.Out); });
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    result.TimedOut = true;
    TerminateProcess(process.hProcess, 1);
    // TerminateProcess only starts the end; the wait lets it finish before the readers are joined.
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  // The threads write into result by reference, so they must end before it is returned.
  outReader.join();
  errReader.join();
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  // After a timeout ExitCode stays -1, so the 1 given to TerminateProcess is not taken for the
  // program's own.
  if (!result.TimedOut) result.ExitCode = static_cast<int>(exitCode);
  return result;
}

std::string BesideThisProgram(const std::string& relativePath) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return (std::filesystem::path(path).parent_path() / relativePath).lexically_normal().string();
}

// ---- TWinUdpListener ---------------------------------------------------------

TWinUdpListener::TWinUdpListener(int port, const std::string& address) {
  StartWinsock();
  const SOCKET handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET) throw std::runtime_error("listener: socket");
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<u_short>(port));
  // Only a numeric IPv4 address passes inet_pton. The socket is closed by hand, because a throwing
  // constructor gets no destructor call.
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    closesocket(handle);
    throw std::runtime_error("listener: cannot listen on " + address + ":" + std::to_string(port));
  }
  FSocket = handle;
}

TWinUdpListener::~TWinUdpListener() { closesocket(static_cast<SOCKET>(FSocket)); }

std::vector<TWinDatagram> TWinUdpListener::Collect(int quietMs) {
  std::vector<TWinDatagram> datagrams;
  const SOCKET handle = static_cast<SOCKET>(FSocket);
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle, &readable);
    // Set anew in each round, so the quiet time restarts after each datagram. 1500 ms becomes 1 s
    // and 500000 µs.
    timeval quiet{quietMs / 1000, quietMs % 1000 * 1000};
    if (select(0, &readable, nullptr, nullptr, &quiet) <= 0) return datagrams;
    char buffer[65536];
    sockaddr_in from{};
    int fromSize = sizeof from;
    const int n = recvfrom(handle, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                           &fromSize);
    if (n < 0) return datagrams;
    char source[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
    datagrams.push_back({std::string(buffer, static_cast<size_t>(n)), source});
  }
}

// ---- TWinScratchFolder -------------------------------------------------------

TWinScratchFolder::TWinScratchFolder() {
  static std::atomic<int> counter{0};
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("vorlind-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
  // A folder that is already there is refused, since its old files would show up in Entries and be
  // deleted at the end.
  if (!std::filesystem::create_directory(path)) throw std::runtime_error("folder exists");
  Path = path.string();
}

TWinScratchFolder::~TWinScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(Path, ignored);
}

std::vector<std::string> TWinScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Path)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string TWinScratchFolder::Read(const std::string& name) const {
  // Binary mode keeps CR LF visible to the tests; a file that cannot be opened reads as an empty
  // string.
  std::ifstream file(std::filesystem::path(Path) / name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}
