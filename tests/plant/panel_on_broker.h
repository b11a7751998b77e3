#pragma once

// The real window and its bridge in the test's process: a pseudo-terminal as
// COM3, the record in memory, and the bridge on a broker the test started.

#include "main_window/tform1.h"
#include "plant/plant_bridge.h"
#include "pty_device.h"
#include "record/switching_record.h"
#include "common/application.h"

#include <QTest>

#include <memory>

struct PanelOnBroker : RecordFollower
{
    explicit PanelOnBroker(const QString &brokerUrl, const QString &id = QStringLiteral("bench3"))
        : resolver({{SettingKey::Port, device.slavePath()}})
    {
        Application->SetErrorBox([this](const QString &, const QString &text) { errors << text; });
        record.follow(this);
        form = std::make_unique<TForm1>(resolver, record);
        form->show();
        const auto given = [](const char *name, const QString &value) {
            return PlantSetting{QLatin1String(name), value, QStringLiteral("command line")};
        };
        const PlantSettings settings{given("mqtt", brokerUrl),
                                     given("mqtt_id", id),
                                     {},
                                     {},
                                     given("mqtt_discovery", QStringLiteral("on")),
                                     device.slavePath(),
                                     true,
                                     std::nullopt,
                                     given("mqtt_protocol", QStringLiteral("auto")),
                                     {}};
        bridge = startPlantBridge(settings, form->panel(), record);
    }

    ~PanelOnBroker()
    {
        bridge.reset();
        form.reset();
        Application->SetErrorBox({});
    }

    void lineWritten(const QString &line) override { lines << line; }

    // Whether a record line containing fragment was written within timeoutMs.
    bool waitForLine(const QString &fragment, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &l : std::as_const(lines))
                    if (l.contains(fragment))
                        return true;
                return false;
            },
            timeoutMs);
    }

    PtyDevice device;
    SettingsResolver resolver;
    SwitchingRecord record;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<PlantBridge> bridge;
    QStringList lines;
    QStringList errors;
};
