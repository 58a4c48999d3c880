#pragma once
// The smart-object plug-in's log lines, each with the component's literal prefix.

#include <util/base.h>

#define SO_LOG(level, format, ...) blog(level, "[quintar: smart-object] " format, ##__VA_ARGS__)
