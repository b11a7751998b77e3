#pragma once

#include <QWidget>

// What every control adds to its Qt widget. Controls sit at fixed client-area
// positions inside their window; nothing lays them out.
template <class Widget>
class TControl : public Widget
{
public:
    using Widget::Widget;

    void SetBounds(int left, int top, int width, int height)
    {
        this->setGeometry(left, top, width, height);
    }
};
