/*
 * Opens an evidence log. It creates the private output directory, opens the JSONL file for
 * appending and starts a detached writer thread that shares a LineChannel with the returned
 * sender. From then on the writer thread owns the file descriptor and closes it when it ends. The
 * descriptor is closed here only when creating the channel or starting the thread throws.
 */
#include "evidence/evidence_log.hpp"

#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "evidence/evidence_writer.hpp"
#include "evidence/line_channel.hpp"
#include "evidence/private_dirs.hpp"

namespace orv::evidence {

Result<EvidenceLog, std::string> evidence_log_open(const std::filesystem::path& base_dir,
                                                   std::string_view name) {
  std::filesystem::path dir = base_dir / "out" / "desktop";
  if (std::error_code ec = create_private_dirs(dir)) return err(ec.message());

  std::filesystem::path path = dir / (std::string(name) + ".jsonl");
  // O_APPEND with no O_TRUNC keeps earlier records, and each write lands at the current end of the
  // file.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return err(std::error_code(errno, std::system_category()).message());

  std::shared_ptr<LineChannel> channel;
  try {
    channel = std::make_shared<LineChannel>();
    // Detached: the log lives as long as any sender; the writer ends on its own after that.
    std::thread(run_evidence_writer, fd, channel).detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    return err(e.code().message());
  } catch (const std::exception& e) {
    ::close(fd);
    return err(std::string(e.what()));
  }
  return EvidenceLog{EvidenceSender(std::move(channel)), std::move(path)};
}

}  // namespace orv::evidence
