// The program entry: reads the command line, builds the application and runs it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/Application.h"
#include "app/Cli.h"
#include "core/WirelessSource.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int sig) {
  unsigned char s = static_cast<unsigned char>(sig);
  ssize_t n = ::write(gSignalPipe[1], &s, 1);
  (void)n;
}

// SIGINT, SIGTERM and SIGHUP end the program through the normal quit path.
void installQuitSignals(QApplication& app) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    unsigned char buf[16];
    while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    // exit, not quit: Qt's quit closes the windows first, and the window would
    // ask about unsaved networks. A signal asks nothing.
    QCoreApplication::exit(0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto opts = tw::parseArgs(argc, argv, &error);
  if (!opts) {
    std::fprintf(stderr, "tarnwick: %s\n\n%s", error.c_str(), tw::usage().c_str());
    return 2;
  }
  if (opts->help) {
    std::fputs(tw::usage().c_str(), stdout);
    return 0;
  }
  if (opts->version) {
    std::printf("tarnwick %s\n", TARNWICK_VERSION);
    return 0;
  }
  std::unique_ptr<tw::WirelessSource> card;
  if (!tw::makeSource(*opts, &card, &error)) {
    std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
    return 2;
  }
  if (opts->headless) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The file to open is read while Qt and the window start.
  auto openAhead = opts->open.empty() ? nullptr : tw::LogFiles::readLogAhead(opts->open);

  // Qt would read our options as its own; it gets the program name alone.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName("tarnwick");
  QApplication::setApplicationVersion(TARNWICK_VERSION);
  QGuiApplication::setDesktopFileName("tarnwick");
  installQuitSignals(app);

  tw::Application program(*opts, std::move(card), std::move(openAhead));
  if (!program.build(&error)) {
    std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
    return 2;
  }
  return program.run();
}
