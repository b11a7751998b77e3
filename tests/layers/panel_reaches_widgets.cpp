// The panel has no window: Qt Widgets is not among what it links.
#include <QWidget>
