#include "module_list.h"

namespace psapi {

void ModuleListBuilder::Add(const Mapping& m) {
    if (m.inode == 0) {
        CloseRun();
        return;
    }
    const bool same_run = in_run_ && m.start == run_.end && m.inode == run_.inode &&
                          m.dev_major == run_.dev_major && m.dev_minor == run_.dev_minor;
    if (!same_run) {
        CloseRun();
        in_run_ = true;
        run_executable_ = false;
        run_has_offset0_ = false;
        run_ = ModuleRecord{};
        run_.base = m.start;
        run_.base_mapping_end = m.end;
        run_.dev_major = m.dev_major;
        run_.dev_minor = m.dev_minor;
        run_.inode = m.inode;
        run_name_.assign(m.name);
    }
    if (m.offset == 0 && !run_has_offset0_) {
        run_has_offset0_ = true;
        run_.base_is_offset0 = true;
        run_.base = m.start;
        run_.base_mapping_end = m.end;
    }
    run_executable_ = run_executable_ || m.executable;
    run_.end = m.end;
}

void ModuleListBuilder::CloseRun() {
    if (in_run_ && run_executable_) {
        if (escaped_) {
            DecodeMapsName(run_name_, run_.path);
        } else {
            run_.path = run_name_;
        }
        modules_.push_back(std::move(run_));
    }
    in_run_ = false;
}

std::vector<ModuleRecord> ModuleListBuilder::Finish() {
    CloseRun();
    return std::move(modules_);
}

}  // namespace psapi
