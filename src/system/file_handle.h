// FileHandle: owns one POSIX file descriptor (opened close-on-exec) for the downloaders and
// the device-identity reader. Closing is safe to repeat and happens on destruction.
// One thread at a time; the object may be moved to another thread.
#ifndef SYSTEM_FILE_HANDLE_H_
#define SYSTEM_FILE_HANDLE_H_

#include <cstddef>
#include <cstdint>
#include <string>

class FileHandle {
 public:
  // What openForReadWrite does when the file does not exist.
  enum class IfMissing { kFail, kCreate };

  FileHandle() = default;
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Each open first closes what this object held. All return false (and leave the object
  // closed) on failure; errno tells why.

  // An existing file, read only; records its size. Folders are refused.
  bool openForRead(const std::string& path);
  // Read and write; with IfMissing::kCreate a missing file is created empty (mode 0644
  // before the umask), else it must exist. Records the size at opening.
  bool openForReadWrite(const std::string& path, IfMissing ifMissing);
  // Read and write, always starting as an empty file (created or truncated).
  bool create(const std::string& path);

  // One read at the current position: the number of bytes read, 0 at end of file or on failure.
  size_t read(void* buffer, size_t size);
  // Writes all `size` bytes at the current position (retrying short writes and interrupted
  // calls). True only when every byte was written.
  bool write(const void* data, size_t size);
  // Moves the position to the end of the file.
  bool seekToEnd();
  void close();

  bool isOpen() const { return fd_ >= 0; }
  // The file's size in bytes when it was opened (0 when closed).
  uint64_t size() const { return size_; }
  // The descriptor for calls this class does not wrap (copy_file_range, fsync); still owned
  // by this object. -1 when closed.
  int fd() const { return fd_; }

 private:
  bool openWith(const std::string& path, int flags);

  int fd_ = -1;
  uint64_t size_ = 0;
};

#endif  // SYSTEM_FILE_HANDLE_H_
