// Stands in for the game in the end-to-end tests: it records how it was started and shows a window
// until it is ended.
//
// Each start appends one record to the file named by VESMENU_E2E_REPORT, in one write() so that a
// reader never sees half a record:
//   "VESKER <pid> <argc>\n", then for each argument "<length>:<bytes>\n", then "END\n".
// The lengths keep the arguments byte-exact whatever they hold.
#include <QApplication>
#include <QLabel>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool AppendRecord(const char* reportPath, int argc, char** argv) {
    std::string record = "VESKER " + std::to_string(getpid()) + ' ' + std::to_string(argc) + '\n';
    for (int i = 0; i < argc; ++i) {
        const std::string argument(argv[i]);
        record += std::to_string(argument.size()) + ':' + argument + '\n';
    }
    record += "END\n";
    const int fd = open(reportPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ssize_t written = -1;
    do {
        written = write(fd, record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    close(fd);
    return written == static_cast<ssize_t>(record.size());
}

} // namespace

int main(int argc, char** argv) {
    // The record is taken before Qt sees the arguments: QApplication removes the ones it knows.
    const char* reportPath = std::getenv("VESMENU_E2E_REPORT");
    if (reportPath != nullptr && !AppendRecord(reportPath, argc, argv)) return 3;

    QApplication app(argc, argv);
    QLabel window("Fake Vesker is running");
    window.setWindowTitle("Fake Vesker");
    window.resize(300, 120);
    window.move(20, 20);
    window.show();
    return QApplication::exec();
}
