#pragma once
// The eight procedures of the smart-object plug-in on libobs's global procedure handler: two
// for sibling plug-ins (a C callback on the body-part detector) and six browser-bridge
// procedures ("__cef_" names, caller-owned json11 request and response objects).

#include <callback/calldata.h>

#include <cstdint>

namespace quintar::so {

// Registers the procedures; logs an error and registers nothing without a procedure handler.
void register_procedures();

// The handlers (calldata keys as registered).
void proc_add_common_subscriber(void *, calldata_t *cd);
void proc_remove_common_subscriber(void *, calldata_t *cd);
void proc_enable(void *, calldata_t *cd);
void proc_disable_all(void *, calldata_t *cd);
void proc_heart(void *, calldata_t *cd);
void proc_enable_toys_detect(void *, calldata_t *cd);
void proc_disable_toys_detect(void *, calldata_t *cd);
void proc_heart_toys_detect(void *, calldata_t *cd);

} // namespace quintar::so
