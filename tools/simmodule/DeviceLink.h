// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>

// A symbolic link to the module's device, so that zol can be pointed at a fixed name while the
// pseudo-terminal's own number changes from run to run. Removed when the object goes, but only
// while it still points at our device (another instance may have taken the name over since).
class DeviceLink
{
public:
    DeviceLink() = default;
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Makes linkPath point at target. An existing symbolic link is replaced; any other kind of
    // file is refused and left as it is. Returns false with error set on failure.
    bool create(const std::string& linkPath, const std::string& target, std::string& error);
    void remove();

private:
    bool replaceLink(std::string& error);
    bool pointsAtTarget() const;

    std::string m_linkPath;
    std::string m_target;
};
