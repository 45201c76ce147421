#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle("Tarnwick Charts [0.95]");
    w.resize(1400, 800);
    w.show();
    return app.exec();
}
