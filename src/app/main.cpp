// The program entry: reads the command line, builds the application and runs it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

const char kNoDisplay[] = "tarnwick: the window needs a display and none could be reached; --headless runs without one\n";

// A platform that draws on an X or Wayland display, as QT_QPA_PLATFORM names
// it (a list split by ';', each maybe with ":options"); unset means xcb here.
bool platformNeedsDisplay() {
  const char* env = std::getenv("QT_QPA_PLATFORM");
  const std::string list = env ? env : "";
  if (list.empty()) return true;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t end = std::min(list.find(';', at), list.size());
    const std::string name = list.substr(at, std::min(list.find(':', at), end) - at);
    if (name.rfind("xcb", 0) != 0 && name.rfind("wayland", 0) != 0) return false;  // offscreen, vnc...
    at = end + 1;
  }
  return true;
}

bool haveDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* v = std::getenv(var); v && *v) return true;
  return false;
}

// A display named but not reachable (an SSH session without forwarding) is
// Qt's fatal error, an abort with a core: the same one line and status 1
// instead. What the platform said meanwhile is kept back and told only if
// it started after all.
std::vector<std::pair<QtMsgType, std::string>>* gStartMessages = nullptr;
QtMessageHandler gQtHandler = nullptr;

void whileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs(kNoDisplay, stderr);
    std::_Exit(1);
  }
  const char* category = context.category ? context.category : "";
  if (gStartMessages && std::strncmp(category, "qt.qpa", 6) == 0) {
    gStartMessages->emplace_back(type, message.toStdString());
    return;
  }
  if (gQtHandler) gQtHandler(type, context, message);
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
  // Checked before Qt starts: Qt aborts without its display.
  if (!opts->headless && platformNeedsDisplay() && !haveDisplay()) {
    std::fputs(kNoDisplay, stderr);
    return 1;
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
  std::vector<std::pair<QtMsgType, std::string>> startMessages;
  gStartMessages = &startMessages;
  gQtHandler = qInstallMessageHandler(whileStarting);
  QApplication app(qtArgc, qtArgv);
  qInstallMessageHandler(gQtHandler);
  gStartMessages = nullptr;
  for (const auto& [type, text] : startMessages) {
    if (!gQtHandler) break;
    const QMessageLogContext context(nullptr, 0, nullptr, "qt.qpa");
    gQtHandler(type, context, QString::fromStdString(text));
  }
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
