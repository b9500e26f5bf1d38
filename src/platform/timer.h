#pragma once
// A form timer: interval, enabled flag and handler, over QTimer. Tests call
// the handler directly to step time.
#include <QObject>
#include <functional>

class QTimer;

namespace plat {

class Timer : public QObject {
 public:
  Timer(QObject* parent, int intervalMs, bool enabled, const char* name);
  int interval() const { return interval_; }
  void setInterval(int ms);
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  const char* name() const { return name_; }
  std::function<void()> onTimer;

 private:
  QTimer* timer_;
  int interval_;
  bool enabled_;
  const char* name_;
};

}  // namespace plat
