#pragma once
// Answers the next modal dialog (panels and alerts block in exec). Whatever
// the answer does, the dialog is closed afterwards, so exec always returns:
// a failed check inside `answer` or an answer that leaves the dialog up
// (a save panel that entered a folder) is a test failure, never a hang.
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace tw::test {

inline void answerModal(std::string what, std::function<void(QWidget*)> answer,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto* timer = new QTimer;
  auto started = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
  QObject::connect(timer, &QTimer::timeout, [timer, started, limit, what = std::move(what), answer = std::move(answer)] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w) {
      if (std::chrono::steady_clock::now() - *started < limit) return;
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no " << what << " appeared within " << limit.count() << " ms";
      return;
    }
    timer->stop();
    timer->deleteLater();
    QPointer<QWidget> guard(w);
    answer(w);
    if (guard && guard->isVisible()) {
      ADD_FAILURE() << what << " was still open after the test's answer; rejected it";
      if (auto* d = qobject_cast<QDialog*>(guard.data())) d->reject();
      else guard->close();
    }
  });
  timer->start(10);
}

}  // namespace tw::test
