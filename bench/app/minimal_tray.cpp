// The baseline for the idle figures: the least a Qt tray program can be. One icon, loaded from
// the same PNG file the tray program uses (a real program loads its artwork from a file too),
// one menu with one entry, nothing else.
//
//   minimal_tray <icon.png>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray{QIcon(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString())};
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("minimal tray"));
    tray.show();
    return app.exec();
}
