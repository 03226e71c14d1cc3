#include "datafiles/look_up_memory.h"

platform::Status LookUpMemory::take(std::size_t size) {
  give_back();
  void* memory = nullptr;
  const platform::Status status = platform::memory_take(size, &memory);
  if (!status.ok()) return status;
  bytes_ = static_cast<char*>(memory);
  size_ = size;
  return status;
}

void LookUpMemory::give_back() {
  if (bytes_ != nullptr) platform::memory_give_back(bytes_, size_);
  bytes_ = nullptr;
  size_ = 0;
}
