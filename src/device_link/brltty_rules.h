#pragma once

#include "device_link/udev_device.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// brltty's udev rules, which start it for USB devices it takes for braille
// displays. Some of those ids are plain USB serial chips (CH340, CH341,
// FTDI, CP210x): brltty then claims the adapter, and its ttyUSB device
// vanishes as soon as it appears.

// The folders udev reads rules from, the one that wins first: a file in
// /etc/udev/rules.d replaces (or, as a link to /dev/null, masks) the
// package's file of the same name.
QStringList udevRuleFolders();

// brltty's rules files in force: for each *brltty*.rules name, the file in
// the first folder that has it, unless that one is empty or /dev/null.
QStringList brlttyRuleFiles(const QStringList &folders = udevRuleFolders());

// Where a rule claims a USB id.
struct BrlttyClaim
{
    QString file;
    int line = 0; // from 1
};

// The first rule in files that matches id: ENV{PRODUCT}=="1a86/7523/*" (the
// kernel's PRODUCT, hex without leading zeros), or ATTRS{idVendor} with
// ATTRS{idProduct} on one line. Commented lines do not count.
std::optional<BrlttyClaim> brlttyClaimOn(const QStringList &files, UsbId id);
