// Pellmar: one window, run until it is closed.
#include <QApplication>

#include "Unit_FormMainPellmar.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    pellmar::TFormMainPellmar form;
    form.show();
    return application.exec();
}
