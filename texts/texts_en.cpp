/* The English edition's texts. */
#include "texts/texts.h"

// Holds the English wording of each role and hands it out by index. The table is positional: a
// string belongs to a role only because it stands at that role's place in the enum, and the role
// names beside the strings are comments the compiler does not check. A new role therefore needs
// its string at the same position here, or the later roles show their neighbour's text. Strings
// with placeholders serve as printf formats, so the number, type and order of their arguments are
// part of the contract with the callers. An ampersand in a button text marks its access key:
// "A&pply" answers to Alt+P.
static const char *const TEXTS[TEXT_ROLE_COUNT] = {
    /* TEXT_GETTING_FILE_INFORMATION */ "Getting file information...",
    /* TEXT_PROCESSING_PATCH */ "Processing patch...",
    /* TEXT_CREATING */ "Creating...",
    /* TEXT_COMPLETE */ "Complete",
    /* TEXT_COPYING */ "Copying...",
    /* TEXT_PATCHED_SUCCESSFULLY */ "%s was patched successfully.",
    /* TEXT_IPS_FILE_CREATED */ "IPS file %s was created.",
    /* TEXT_MEMORY_ALLOCATION_FAILED */ "Memory allocation failed.",
    /* TEXT_COULD_NOT_BE_OPENED */ "%s could not be opened.",
    /* TEXT_COULD_NOT_GET_FILE_SIZE */ "Couldn't get file size.",
    /* TEXT_FILE_LARGER_THAN_4GB */ "Cannot handle a file larger than 4GB in size.",
    /* TEXT_ENGINE_NOT_AN_IPS_FILE */ "%s is not an IPS file.",
    /* TEXT_COULD_NOT_OPEN_FOR_WRITING */ "%s could not be opened in write mode.",
    /* TEXT_EOF_NOT_FOUND */ "EOF not found.",
    /* TEXT_TRUNCATE_INVALID */ "Truncate information is invalid.",
    /* TEXT_FILE_WRITING_FAILED */ "File writing failed.",
    /* TEXT_COULD_NOT_CREATE_NEW_FILE */ "Could not create new file.",
    /* TEXT_ERROR_DURING_CREATION */ "An error occurred during creation.",
    /* TEXT_OPERATION_NOT_AN_IPS_FILE */ "%s is not an IPS file.",
    /* TEXT_DOES_NOT_EXIST */ "%s doesn't exist.",
    /* TEXT_FULL_PATH_TOO_LONG */ "Full path name %s is too long.",
    /* TEXT_PATHS_ARE_THE_SAME */ "The two file paths %s are the same.",
    /* TEXT_ALREADY_EXISTS_OVERWRITE */ "%s already exists.\nCan it be overwritten?",
    /* TEXT_CONFIRM_CREATE */
    "Unchanged file\n%s\nis changed to the file\n%s\nby patching it with the IPS file\n%s\nwhich will be created.\nIs this OK?",
    /* TEXT_CONFIRM_APPLY */
    "File to be patched\n%s\nits copy\n%s\nis made, and the IPS file\n%s\npatches it.\nIs this OK?",
    /* TEXT_FILE_COULD_NOT_BE_COPIED */ "File could not be copied.",
    /* TEXT_MODE_APPLY_ITEM */ "IPS patching",
    /* TEXT_MODE_CREATE_ITEM */ "IPS file creation",
    /* TEXT_APPLY_LABEL1 */ "IPS file",
    /* TEXT_APPLY_LABEL2 */ "File to be patched",
    /* TEXT_APPLY_BUTTON */ "A&pply",
    /* TEXT_CREATE_LABEL1 */ "Unmodified file",
    /* TEXT_CREATE_LABEL2 */ "Modified file",
    /* TEXT_CREATE_BUTTON */ "&Create",
    /* TEXT_APPLY_BROWSE1_NAME */ "Browse for the IPS file",
    /* TEXT_APPLY_BROWSE2_NAME */ "Browse for the file to be patched",
    /* TEXT_CREATE_BROWSE1_NAME */ "Browse for the unmodified file",
    /* TEXT_CREATE_BROWSE2_NAME */ "Browse for the modified file",
    /* TEXT_CLOSE_DURING_JOB */ "A job is running. Stop it and close Tavrix?",
    /* TEXT_STOPPING */ "Stopping...",
    /* TEXT_INPUT_CHANGED */ "An input file changed while it was read: %s",
    /* TEXT_BEYOND_IPS_REACH */
    "The files differ at offset 0x%X, beyond the 16 MiB that IPS can address.",
    /* TEXT_CHECKING */ "Checking...",
    /* TEXT_COULD_NOT_BE_READ */ "%s could not be read.",
    /* TEXT_CHECK_PATCH */ "IPS file: %s",
    /* TEXT_CHECK_SIZE */ "Size: %s bytes",
    /* TEXT_CHECK_RECORDS */ "Records: %s (plain: %s, run-length: %s)",
    /* TEXT_CHECK_BYTES_WRITTEN */ "Bytes written: %s",
    /* TEXT_CHECK_LOWEST_OFFSET */ "Lowest offset written: 0x%s",
    /* TEXT_CHECK_HIGHEST_OFFSET */ "Highest offset written: 0x%s",
    /* TEXT_CHECK_NO_OFFSETS */ "Offsets written: none",
    /* TEXT_CHECK_LEAST_SIZE */ "Least size of a file it fits: %s bytes",
    /* TEXT_CHECK_TRUNCATION */ "Truncation size: %s bytes",
    /* TEXT_CHECK_NO_TRUNCATION */ "Truncation size: none",
    /* TEXT_CHECK_FILE */ "File to be patched: %s",
    /* TEXT_CHECK_CHECKSUM */ "%s: %s",
    /* TEXT_CHECK_CHECKSUM_UNAVAILABLE */ "%s: not available on this version of Windows",
    /* TEXT_CHECK_COPIER_HEADER */
    "Likely a 512-byte copier header (the size is 512 more than a multiple of 1024). Without it:",
    /* TEXT_CHECK_PATCHED */ "After patching:",
    /* TEXT_CHECK_HOLDS_PATCH */
    "The file already holds every byte the patch writes: applying changes nothing.",
    /* TEXT_CHECK_HOLDS_PATCH_BUT_SIZE */
    "The file already holds every byte the patch writes, but applying changes its size.",
    /* TEXT_CHECK_LACKS_PATCH */ "The file does not hold the patch yet.",
    /* TEXT_CHECK_CANNOT_APPLY */ "The patch cannot be applied to this file: %s",
    /* TEXT_CHECK_UNMODIFIED */ "Unmodified file: %s",
    /* TEXT_CHECK_MODIFIED */ "Modified file: %s",
    /* TEXT_CHECK_SAME */ "The files are the same.",
    /* TEXT_CHECK_DIFFER_AT */ "The files first differ at offset 0x%s.",
    /* TEXT_CHECK_UNMODIFIED_ENDS */
    "The files first differ at offset 0x%s, where the unmodified file ends.",
    /* TEXT_CHECK_MODIFIED_ENDS */
    "The files first differ at offset 0x%s, where the modified file ends.",
};

// The one way to reach the table, which is static to its source file. Each edition defines this
// same function, so a program links exactly one of them, and callers pick up that edition's
// language without any test at run time. The pointer refers to a string literal that lives as long
// as the program: callers may keep it, but must neither free it nor write through it. Placeholders
// come back unfilled, to be completed by a formatting call such as format_text.
const char *text_of(enum text_role role)
{
    // The enum starts at 0 and counts up by one, so the role is the index itself: TEXT_COMPLETE is
    // 3 and gives the fourth string, "Complete". The index is not checked, so role must lie from 0
    // to TEXT_ROLE_COUNT - 1; TEXT_ROLE_COUNT is the table's length, not a role with a text.
    return TEXTS[role];
}
