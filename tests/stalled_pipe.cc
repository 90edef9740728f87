// Runs plim with its standard output a pipe whose reader has stopped
// reading, as a pager that waits or a stalled log reader leaves it: a pipe
// of Windows' own, which Wine makes wait and cancels as Windows does (a
// pipe from the POSIX side waits inside Wine, out of Windows' reach).
//   stalled_pipe [--room | --slow] PLIM [ARG...]
// The pipe is full before plim starts, or, with --room, empty; it is not
// read until plim has ended.  With --slow it is empty, and read all along,
// a little at a time, as by a reader slower than plim.  Then prints "exit "
// and plim's exit code in hexadecimal on a line, and after it what plim
// wrote into the pipe.  A plim still running a minute on is ended, and
// "exit hung" printed.  Ctrl-C reaches this program as it reaches plim; it
// lets it pass.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

BOOL WINAPI LetPass(DWORD) { return TRUE; }

void Print(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(),
            static_cast<DWORD>(text.size()), &written, nullptr);
}

// Writes into the pipe until it takes no more, and says how much it took.
size_t Fill(HANDLE pipe) {
  DWORD mode = PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr))
    return 0;
  char filler[4096];
  memset(filler, 'f', sizeof filler);
  size_t filled = 0;
  for (DWORD size = sizeof filler; size > 0; size /= 2) {
    DWORD written = 0;
    while (WriteFile(pipe, filler, size, &written, nullptr) && written > 0)
      filled += written;
  }
  mode = PIPE_WAIT;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  return filled;
}

// What a slow reader read from its pipe, until the pipe's end.
struct SlowReader {
  HANDLE pipe;
  std::string content;
};

DWORD WINAPI ReadSlowly(void* context) {
  SlowReader* reader = static_cast<SlowReader*>(context);
  char piece[64];
  DWORD got = 0;
  while (ReadFile(reader->pipe, piece, sizeof piece, &got, nullptr) && got > 0) {
    reader->content.append(piece, got);
    Sleep(2);  // the pace of the reader, not a wait for anything
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool room = argc > 1 && strcmp(argv[1], "--room") == 0;
  const bool slow = argc > 1 && strcmp(argv[1], "--slow") == 0;
  if (room || slow)
    ++first;
  if (first >= argc)
    return 2;
  // Not SetConsoleCtrlHandler(nullptr, TRUE): plim would inherit it.
  SetConsoleCtrlHandler(LetPass, TRUE);

  // A path from the POSIX side is on Wine's drive Z:.
  std::string command = argv[first][0] == '/' ? "\"Z:" : "\"";
  command += std::string(argv[first]) + "\"";
  for (int i = first + 1; i < argc; ++i)
    command += " \"" + std::string(argv[i]) + "\"";

  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE reader, writer;
  if (!CreatePipe(&reader, &writer, &inherited, 0) ||
      !SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0))
    return 2;
  const size_t filled = room || slow ? 0 : Fill(writer);
  if (!room && !slow && filled == 0)
    return 2;

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writer;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION plim;
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &plim))
    return 2;
  CloseHandle(plim.hThread);
  CloseHandle(writer);
  SlowReader slowReader = {reader, std::string()};
  HANDLE readerThread =
      slow ? CreateThread(nullptr, 0, ReadSlowly, &slowReader, 0, nullptr)
           : nullptr;

  DWORD code = 0;
  if (WaitForSingleObject(plim.hProcess, 60 * 1000) != WAIT_OBJECT_0) {
    TerminateProcess(plim.hProcess, 1);
    Print("exit hung\r\n");
    return 1;
  }
  GetExitCodeProcess(plim.hProcess, &code);
  char line[32];
  snprintf(line, sizeof line, "exit %08lx\r\n", static_cast<unsigned long>(code));
  Print(line);

  // Everything plim wrote, after the filler.
  std::string content;
  if (readerThread != nullptr) {
    WaitForSingleObject(readerThread, INFINITE);
    content = slowReader.content;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0)
    content.append(buffer, got);
  if (content.size() < filled ||
      content.find_first_not_of('f') < filled) {
    Print("filler lost\r\n");
    return 1;
  }
  Print(content.substr(filled));
  return 0;
}
