#include "app/broker_check.h"

QList<CheckLine> brokerCheckLines(const PlantSettings &settings)
{
    Q_UNUSED(settings);
    return {};
}
