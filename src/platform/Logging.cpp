/*
 * Each category the header declares is defined here under a dotted per-area name with an info
 * threshold, so info, warning and critical messages print without any logging rules set.
 */
#include "platform/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "brimly.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUsage, "brimly.usage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApps, "brimly.apps", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "brimly.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSecrets, "brimly.secrets", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSync, "brimly.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRouter, "brimly.router", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotifications, "brimly.notifications", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSpeedTest, "brimly.speedtest", QtInfoMsg)
Q_LOGGING_CATEGORY(lcServices, "brimly.services", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "brimly.ui", QtInfoMsg)
