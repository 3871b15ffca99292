// korvane-emulator: emulated KORVANE+ displays on ptys, linked into a Wine prefix as COM
// ports and driven over a loopback control line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <string>

#include "emulator/control_server.h"

int main(int argc, char** argv) {
  emulator::Emulator state;
  std::string portFile;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--prefix") == 0)
      state.Prefix = argv[i + 1];
    else if (std::strcmp(argv[i], "--port-file") == 0)
      portFile = argv[i + 1];
    else if (std::strcmp(argv[i], "--port") == 0)
      port = std::atoi(argv[i + 1]);
  }
  if (state.Prefix.empty()) {
    std::fprintf(stderr, "usage: korvane-emulator --prefix WINEPREFIX [--port-file FILE] "
                         "[--port N]\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  return emulator::ServeControl(state, port, portFile);
}
