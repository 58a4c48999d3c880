#pragma once
// The instance record of a video filter that reads its parent back: a type with an
// `obs_source_t *source` and a FrameReadback `readback`, made in libobs's memory when the filter
// is created and destroyed on the graphics thread, where its GPU objects go.
//
//   obs_source_info info = video_filter_info<MyFilter>("my-filter");
//   info.get_name = ...; info.create = ...;  // create_filter_record<MyFilter>(source)
//   info.video_render = ...;
//   obs_register_source(&info);

#include "common/obs/frame_readback.hpp"

#include <obs.h>
#include <util/bmem.h>

#include <new>

namespace quintar {

// A fresh record of the filter's source (bzalloc, placement-constructed).
template <class Record> Record *create_filter_record(obs_source_t *source)
{
  auto *record = new (bzalloc(sizeof(Record))) Record();
  record->source = source;
  return record;
}

// The filter's destroy: releases the read-back's GPU objects, then the record, on the graphics
// thread. Not waited for: the graphics thread may be inside this filter's render right now.
template <class Record> void destroy_filter_record(void *data)
{
  obs_queue_task(
      OBS_TASK_GRAPHICS,
      [](void *param) {
        auto *record = static_cast<Record *>(param);
        obs_enter_graphics();
        record->readback.release();
        obs_leave_graphics();
        record->~Record();
        bfree(record);
      },
      data, false);
}

// The registration of such a filter: a video filter of the id whose destroy is
// destroy_filter_record; the caller fills in the rest.
template <class Record> obs_source_info video_filter_info(const char *id)
{
  obs_source_info info = {};
  info.id = id;
  info.type = OBS_SOURCE_TYPE_FILTER;
  info.output_flags = OBS_SOURCE_VIDEO;
  info.destroy = destroy_filter_record<Record>;
  return info;
}

} // namespace quintar
