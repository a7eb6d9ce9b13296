// The floors of the whole-process benchmarks: the least a Qt program does to show the same things.
//
//   bare_window_floor list FOLDER   a 632x518 window with a list of "  Vesker" and the folder's *.VKP names
//                                   (sorted, without extension), in the menu's fonts, first entry selected
//   bare_window_floor window        the same window, empty
//   bare_window_floor whole FOLDER  the same window with what the menu shows: the three pictures of the
//                                   current directory, the title, the two lines and the list
//
// Both print "painted NS" at the first frame and end.
#include "bench/first_paint.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

std::vector<std::string> LoadFileNames(const char* folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            const std::size_t length = std::strlen(entry->d_name);
            if (entry->d_name[0] != '.' && length > 4 && strcasecmp(entry->d_name + length - 4, ".VKP") == 0)
                names.emplace_back(entry->d_name, length - 4);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QFont Face(const char* family, int points) {
    QFont font(family, points);
    font.setBold(true);
    font.setItalic(true);
    return font;
}

void AddList(QWidget& window, const char* folder) {
    auto* box = new QListWidget(&window);
    box->setGeometry(186, 218, 260, 200);
    box->setFont(Face("P052", 20));
    box->setUniformItemSizes(true);
    QStringList entries{"  Vesker"};
    for (const std::string& name : LoadFileNames(folder)) entries << "  " + QString::fromStdString(name);
    box->addItems(entries);
    box->setCurrentRow(0);
}

QLabel* AddPicture(QWidget& window, const char* file, const QRect& place) {
    auto* picture = new QLabel(&window);
    picture->setGeometry(place);
    picture->setScaledContents(true);
    picture->setPixmap(QPixmap(file));
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (!(mode == "window" || (argc >= 3 && (mode == "list" || mode == "whole")))) {
        std::fprintf(stderr, "usage: %s list FOLDER | window | whole FOLDER\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Vesker Menu");
    window.setFixedSize(632, 518);
    window.setFont(QFont("DejaVu Sans", 12));
    if (mode == "whole") {
        auto* title = new QLabel("The Vesker Games Menu", &window);
        title->setGeometry(0, 0, 632, 80);
        title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        title->setFont(Face("P052", 26));
        auto* lines = new QLabel("       Select your game\n     DoubleClick to Play", &window);
        lines->setGeometry(186, 152, 260, 66);
        lines->setFont(Face("C059", 12));
        AddPicture(window, "vesbg.BMP", QRect(0, 80, 632, 438))->lower();
        AddPicture(window, "header.BMP", QRect(0, 0, 632, 80));
        AddPicture(window, "instruct.BMP", QRect(186, 152, 260, 66));
    }
    if (mode == "list" || mode == "whole") AddList(window, argv[2]);
    FirstPaintReporter::Watch(&window);
    window.show();
    return QApplication::exec();
}
