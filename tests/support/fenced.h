// Memory whose neighbourhood may not be touched: an operation that reads or
// writes a byte outside what it was given faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace tuvik::test {

// Pages that may be read, between two pages that may not.
class FencedPages {
public:
    explicit FencedPages(size_t bytes) : page_(size_t(sysconf(_SC_PAGESIZE))) {
        usable_ = (bytes + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, usable_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base_) {
            mprotect(base_, page_, PROT_NONE);
            mprotect(base_ + page_ + usable_, page_, PROT_NONE);
        }
    }
    ~FencedPages() {
        if (base_) munmap(base_, usable_ + 2 * page_);
    }
    FencedPages(const FencedPages&) = delete;
    FencedPages& operator=(const FencedPages&) = delete;
    uint8_t* begin() { return base_ + page_; }
    uint8_t* end() { return base_ + page_ + usable_; }
    bool ok() const { return base_ != nullptr; }

private:
    size_t page_, usable_ = 0;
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
