// The floor under the program's start-up: a bare QApplication on the
// offscreen platform that runs one turn of its event loop and quits, linked
// against Qt Widgets as the program is. bench/logfiles/scale.py times it.
#include <QApplication>
#include <QTimer>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
