#pragma once
// Test programs run the journal's and the result files' work on the calling
// thread (support/qt_test_main.cpp).
#include "platform/storage_worker.h"

// While it lives, the journal's and the result files' work runs on the
// storage workers' threads, as in the program.
class StorageOffThread {
 public:
  StorageOffThread() : was_(plat::storageInline()) { plat::setStorageInline(false); }
  ~StorageOffThread() { plat::setStorageInline(was_); }
  StorageOffThread(const StorageOffThread&) = delete;
  StorageOffThread& operator=(const StorageOffThread&) = delete;

 private:
  bool was_;
};
