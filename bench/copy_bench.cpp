/* Times the candidates for the file copy of an apply under Windows (or
 * Wine): the system's CopyFileA, CopyFileExA with a progress routine, and a
 * copy of our own through large buffers or through mapped views of the
 * source. The target is replaced, except by copyfile-new: CopyFileA that
 * refuses an existing target, as the apply's copy makes its new temporary
 * file. (Under Wine every other one truncates the target as it opens it,
 * even a new one, and ext4 then writes the file back at the close.) Usage:
 *   copy_bench copyfile|copyfile-new|copyfileex|buffer|mapped FROM TO [BLOCK_MIB]
 * Prints "seconds=S calls=C" (calls: progress routine calls, or blocks). */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static DWORD progress_calls = 0;

static DWORD CALLBACK count_progress(LARGE_INTEGER total, LARGE_INTEGER copied,
                                     LARGE_INTEGER stream_size, LARGE_INTEGER stream_copied,
                                     DWORD stream, DWORD reason, HANDLE source, HANDLE target,
                                     LPVOID data)
{
    (void)total, (void)copied, (void)stream_size, (void)stream_copied, (void)stream;
    (void)reason, (void)source, (void)target, (void)data;
    progress_calls++;
    return PROGRESS_CONTINUE;
}

/* ReadFile and WriteFile through one buffer of block bytes. */
static int copy_buffered(const char *from, const char *to, DWORD block)
{
    HANDLE source = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    HANDLE target = CreateFileA(to, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    char *buffer = (char *)VirtualAlloc(NULL, block, MEM_COMMIT, PAGE_READWRITE);
    int ok = source != INVALID_HANDLE_VALUE && target != INVALID_HANDLE_VALUE && buffer;

    while (ok) {
        DWORD got = 0, put = 0;
        ok = ReadFile(source, buffer, block, &got, NULL);
        if (!ok || got == 0)
            break;
        ok = WriteFile(target, buffer, got, &put, NULL) && put == got;
        progress_calls++;
    }
    if (buffer)
        VirtualFree(buffer, 0, MEM_RELEASE);
    if (source != INVALID_HANDLE_VALUE)
        CloseHandle(source);
    if (target != INVALID_HANDLE_VALUE)
        CloseHandle(target);
    return ok;
}

/* WriteFile straight from read-only views of the source, block bytes each. */
static int copy_mapped(const char *from, const char *to, DWORD block)
{
    HANDLE source = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    HANDLE target = CreateFileA(to, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    HANDLE mapping = NULL;
    LARGE_INTEGER size;
    ULONGLONG offset = 0;
    int ok = source != INVALID_HANDLE_VALUE && target != INVALID_HANDLE_VALUE &&
             GetFileSizeEx(source, &size);

    if (ok && size.QuadPart > 0) {
        mapping = CreateFileMappingA(source, NULL, PAGE_READONLY, 0, 0, NULL);
        ok = mapping != NULL;
    }
    while (ok && offset < (ULONGLONG)size.QuadPart) {
        DWORD length = (ULONGLONG)size.QuadPart - offset < block
                           ? (DWORD)((ULONGLONG)size.QuadPart - offset)
                           : block;
        DWORD put = 0;
        const char *view = (const char *)MapViewOfFile(mapping, FILE_MAP_READ,
                                                       (DWORD)(offset >> 32), (DWORD)offset,
                                                       length);
        ok = view != NULL && WriteFile(target, view, length, &put, NULL) && put == length;
        if (view)
            UnmapViewOfFile(view);
        offset += length;
        progress_calls++;
    }
    if (mapping)
        CloseHandle(mapping);
    if (source != INVALID_HANDLE_VALUE)
        CloseHandle(source);
    if (target != INVALID_HANDLE_VALUE)
        CloseHandle(target);
    return ok;
}

int main(int argc, char **argv)
{
    LARGE_INTEGER frequency, start, end;
    DWORD block = 0;
    int ok = 0;

    if (argc < 4) {
        fprintf(stderr,
                "usage: copy_bench copyfile|copyfile-new|copyfileex|buffer|mapped FROM TO "
                "[BLOCK_MIB]\n");
        return 2;
    }
    block = (argc > 4 ? (DWORD)atoi(argv[4]) : 1u) * 1024u * 1024u;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (strcmp(argv[1], "copyfile") == 0)
        ok = CopyFileA(argv[2], argv[3], FALSE);
    else if (strcmp(argv[1], "copyfile-new") == 0)
        ok = CopyFileA(argv[2], argv[3], TRUE);
    else if (strcmp(argv[1], "copyfileex") == 0)
        ok = CopyFileExA(argv[2], argv[3], count_progress, NULL, NULL, 0);
    else if (strcmp(argv[1], "buffer") == 0)
        ok = copy_buffered(argv[2], argv[3], block);
    else if (strcmp(argv[1], "mapped") == 0)
        ok = copy_mapped(argv[2], argv[3], block);
    QueryPerformanceCounter(&end);
    printf("seconds=%.4f calls=%lu ok=%d\n",
           (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart,
           (unsigned long)progress_calls, ok);
    return ok ? 0 : 1;
}
