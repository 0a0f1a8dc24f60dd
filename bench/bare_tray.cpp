// The baseline of the idle figures: the least a Qt tray program with the window's one-second
// detection timer costs. It shows a tray icon, starts the timer, writes one line to the log
// file named on its command line (the moment the start is over) and idles until killed.

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_tray LOGFILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip("bare tray");
    tray.show();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    QFile log(QString::fromLocal8Bit(argv[1]));
    if (!log.open(QIODevice::Append | QIODevice::Text) || log.write("started\n") < 0) {
        std::fprintf(stderr, "bare_tray: cannot write %s\n", argv[1]);
        return 1;
    }
    log.close();
    return QApplication::exec();
}
