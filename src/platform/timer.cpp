/*
 * Runs onTimer through runEventHandler at each QTimer timeout, keeping the interval and enabled
 * flag in fields of its own.
 */
#include "platform/timer.h"

#include <QTimer>

#include "platform/guard.h"

namespace plat {

// Only the pointer to the name is kept, so its text must outlive the timer.
Timer::Timer(QObject* parent, int intervalMs, bool enabled, const char* name)
    : QObject(parent), timer_(new QTimer(this)), interval_(intervalMs), enabled_(enabled), name_(name) {
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(intervalMs);
  connect(timer_, &QTimer::timeout, this, [this] { runEventHandler(name_, onTimer); });
  if (enabled) timer_->start();
}

void Timer::setInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  timer_->setInterval(ms);  // restarts the count when running
}

void Timer::setEnabled(bool on) {
  // Without this, enabling a running timer again would restart its count.
  if (on == enabled_) return;
  enabled_ = on;
  if (on)
    timer_->start();
  else
    timer_->stop();
}

}  // namespace plat
