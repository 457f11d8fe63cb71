// Memory whose neighbourhood may not be touched: an operation that reads or
// writes a byte outside what it was given faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace tuvik::test {

// Pages that may be read, between pages that may not: one page on each side,
// or more where a caller asks (whole pages). Reserved without swap, so a
// large fence or room costs only the pages touched.
class FencedPages {
public:
    explicit FencedPages(size_t bytes, size_t before = 0, size_t after = 0) : page_(size_t(sysconf(_SC_PAGESIZE))) {
        usable_ = Pages(bytes);
        before_ = Pages(before) > page_ ? Pages(before) : page_;
        total_ = before_ + usable_ + (Pages(after) > page_ ? Pages(after) : page_);
        void* p = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base_ && mprotect(begin(), usable_, PROT_READ | PROT_WRITE) != 0) {
            munmap(base_, total_);
            base_ = nullptr;
        }
    }
    ~FencedPages() {
        if (base_) munmap(base_, total_);
    }
    FencedPages(const FencedPages&) = delete;
    FencedPages& operator=(const FencedPages&) = delete;
    uint8_t* begin() { return base_ + before_; }
    uint8_t* end() { return base_ + before_ + usable_; }
    bool ok() const { return base_ != nullptr; }

private:
    size_t Pages(size_t bytes) const { return (bytes + page_ - 1) / page_ * page_; }

    size_t page_, before_ = 0, usable_ = 0, total_ = 0;
    uint8_t* base_;
};

// Rows of at most one page each, every row in a page of its own with a page
// that may not be touched before and after it, so a row is fenced at both ends.
class FencedRows {
public:
    explicit FencedRows(int32_t rows) : page_(int32_t(sysconf(_SC_PAGESIZE))), rows_(rows) {
        bytes_ = size_t(page_) * size_t(2 * rows + 1);
        void* p = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        for (int32_t r = 0; base_ && r < rows; ++r) mprotect(page(r), size_t(page_), PROT_READ | PROT_WRITE);
    }
    ~FencedRows() {
        if (base_) munmap(base_, bytes_);
    }
    FencedRows(const FencedRows&) = delete;
    FencedRows& operator=(const FencedRows&) = delete;
    bool ok() const { return base_ != nullptr; }
    // The readable page of row r; rows are step() bytes apart.
    uint8_t* page(int32_t r) { return base_ + size_t(page_) * size_t(2 * r + 1); }
    int32_t step() const { return 2 * page_; }
    int32_t pageBytes() const { return page_; }

private:
    int32_t page_, rows_;
    size_t bytes_ = 0;
    uint8_t* base_;
};

}  // namespace tuvik::test
