// The panel draws nothing: Qt Gui is not among what it links.
#include <QGuiApplication>
