// Files of an application. A file has the size it was created with, like a file on a real key;
// reads stop at its end and writes may not pass it.
#include <cstring>

#include "driver/Call.h"
#include "driver/Exports.h"
#include "driver/NameList.h"
#include "driver/Presence.h"
#include "driver/Rights.h"
#include "driver/Texts.h"

using namespace softkey;
using namespace pj::skf;
using namespace softkey::driver;

namespace {

// The file name check shared by every file entry; SAR_FILE_NOT_EXIST covers names that no
// file can have.
ULONG TakeFileName(const char* text, std::string& out) {
    if (!text) return SAR_INVALIDPARAMERR;
    if (!TakeName(text, store::kMaxFileName, out) || !store::ValidName(out, store::kMaxFileName)) {
        return SAR_FILE_NOT_EXIST;
    }
    return SAR_OK;
}

// An existing file of an open application: the name check, the application's own state, then
// the file's record; SAR_FILE_NOT_EXIST when there is no such file.
ULONG FindFile(AppObj& app, const char* text, std::string& name, store::FileRecord& file) {
    if (ULONG rc = TakeFileName(text, name); rc != SAR_OK) return rc;
    if (ULONG rc = CheckApp(app); rc != SAR_OK) return rc;
    if (StoreOf(*app.dev).LoadFile(app.dev->name, app.name, name, file) != store::Status::Ok) {
        return SAR_FILE_NOT_EXIST;
    }
    return SAR_OK;
}

}  // namespace

ULONG PJ_STDCALL SKF_EnumFiles(HAPPLICATION hApplication, LPSTR szFileList, ULONG* pulSize) {
    Call call("SKF_EnumFiles");
    call.Handle("hApplication", hApplication).Buf("szFileList", szFileList).Len("pulSize", pulSize);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (!pulSize) return SAR_INVALIDPARAMERR;
        if (ULONG rc = CheckApp(*app); rc != SAR_OK) return rc;
        std::vector<store::FileRecord> files;
        StoreOf(*app->dev).ListFiles(app->dev->name, app->name, files);
        std::vector<std::string> names;
        for (const auto& f : files) names.push_back(f.name);
        return PutNameList(names, szFileList, pulSize);
    });
}

ULONG PJ_STDCALL SKF_CreateFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulFileSize, ULONG ulReadRights,
                                ULONG ulWriteRights) {
    Call call("SKF_CreateFile");
    call.Handle("hApplication", hApplication)
        .Str("szFileName", szFileName)
        .Num("ulFileSize", ulFileSize)
        .Hex("ulReadRights", ulReadRights)
        .Hex("ulWriteRights", ulWriteRights);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (!szFileName) return SAR_INVALIDPARAMERR;
        std::string name;
        if (!TakeName(szFileName, store::kMaxFileName, name) || !store::ValidName(name, store::kMaxFileName)) {
            return SAR_NAMELENERR;
        }
        if (ulReadRights > 0xFF || ulWriteRights > 0xFF) return SAR_INVALIDPARAMERR;
        store::AppRecord rec;
        if (ULONG rc = CheckApp(*app, &rec); rc != SAR_OK) return rc;
        if (!Allowed(rec.createFileRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        store::FileRecord file;
        file.name = name;
        file.size = ulFileSize;
        file.readRights = ulReadRights;
        file.writeRights = ulWriteRights;
        switch (StoreOf(*app->dev).CreateFile(app->dev->name, app->name, file)) {
            case store::Status::Ok: return SAR_OK;
            case store::Status::Exists: return SAR_FILE_ALREADY_EXIST;
            case store::Status::NoRoom: return SAR_NO_ROOM;
            case store::Status::BadName: return SAR_NAMELENERR;
            default: return SAR_FILEERR;
        }
    });
}

// Data beyond the file's fixed size is refused whole with SAR_INDATALENERR; nothing is written.
ULONG PJ_STDCALL SKF_WriteFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, BYTE* pbData,
                               ULONG ulSize) {
    Call call("SKF_WriteFile");
    call.Handle("hApplication", hApplication)
        .Str("szFileName", szFileName)
        .Num("ulOffset", ulOffset)
        .Buf("pbData", pbData)
        .Num("ulSize", ulSize);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (!pbData && ulSize) return SAR_INVALIDPARAMERR;
        std::string name;
        store::FileRecord file;
        if (ULONG rc = FindFile(*app, szFileName, name, file); rc != SAR_OK) return rc;
        store::Store store = StoreOf(*app->dev);
        if (!Allowed(file.writeRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        if (static_cast<std::uint64_t>(ulOffset) + ulSize > file.size) return SAR_INDATALENERR;
        return store.WriteFileData(app->dev->name, app->name, name, ulOffset, pbData, ulSize) == store::Status::Ok
                   ? SAR_OK
                   : SAR_WRITEFILEERR;
    });
}

// *pulOutLen: the buffer's capacity on entry, the bytes delivered on return. A read that passes
// the end of the file delivers the bytes up to the end; an offset past the end is
// SAR_INDATALENERR. A null buffer asks for the length the read would deliver.
ULONG PJ_STDCALL SKF_ReadFile(HAPPLICATION hApplication, LPSTR szFileName, ULONG ulOffset, ULONG ulSize,
                              BYTE* pbOutData, ULONG* pulOutLen) {
    Call call("SKF_ReadFile");
    call.Handle("hApplication", hApplication)
        .Str("szFileName", szFileName)
        .Num("ulOffset", ulOffset)
        .Num("ulSize", ulSize)
        .Out("pbOutData", pbOutData)
        .Len("pulOutLen", pulOutLen);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (!pulOutLen) return SAR_INVALIDPARAMERR;
        std::string name;
        if (ULONG rc = TakeFileName(szFileName, name); rc != SAR_OK) return rc;
        if (ULONG rc = CheckApp(*app); rc != SAR_OK) return rc;
        // The record and the bytes come from one load: a file replaced between two loads could
        // otherwise be read with the old size.
        store::FileRecord file;
        Bytes content;
        store::Store store = StoreOf(*app->dev);
        if (store.ReadFileData(app->dev->name, app->name, name, content, &file) != store::Status::Ok) {
            // Only the failure is told apart: no such file, or a file whose content is unreadable.
            store::FileRecord probe;
            return store.LoadFile(app->dev->name, app->name, name, probe) == store::Status::Ok ? SAR_READFILEERR
                                                                                            : SAR_FILE_NOT_EXIST;
        }
        if (!Allowed(file.readRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        if (ulOffset > content.size()) return SAR_INDATALENERR;
        const std::size_t left = content.size() - ulOffset;
        const ULONG available = left < ulSize ? static_cast<ULONG>(left) : ulSize;
        if (!pbOutData) {
            *pulOutLen = available;
            return SAR_OK;
        }
        if (*pulOutLen < available) {
            *pulOutLen = available;
            return SAR_BUFFER_TOO_SMALL;
        }
        if (available) std::memcpy(pbOutData, content.data() + ulOffset, available);
        *pulOutLen = available;
        return SAR_OK;
    });
}

ULONG PJ_STDCALL SKF_GetFileInfo(HAPPLICATION hApplication, LPSTR szFileName, FILEATTRIBUTE* pFileInfo) {
    Call call("SKF_GetFileInfo");
    call.Handle("hApplication", hApplication).Str("szFileName", szFileName).Buf("pFileInfo", pFileInfo);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        if (!pFileInfo) return SAR_INVALIDPARAMERR;
        std::string name;
        store::FileRecord file;
        if (ULONG rc = FindFile(*app, szFileName, name, file); rc != SAR_OK) return rc;
        FILEATTRIBUTE attr;
        std::memset(&attr, 0, sizeof attr);
        PutText(attr.FileName, sizeof attr.FileName, file.name);
        attr.FileSize = file.size;
        attr.ReadRights = file.readRights;
        attr.WriteRights = file.writeRights;
        std::memcpy(pFileInfo, &attr, sizeof attr);
        return SAR_OK;
    });
}

// Deleting needs the file's write rights.
ULONG PJ_STDCALL SKF_DeleteFile(HAPPLICATION hApplication, LPSTR szFileName) {
    Call call("SKF_DeleteFile");
    call.Handle("hApplication", hApplication).Str("szFileName", szFileName);
    return call.Run([&]() -> ULONG {
        AppObj* app = FindApp(hApplication);
        if (!app) return SAR_INVALIDHANDLEERR;
        std::string name;
        store::FileRecord file;
        if (ULONG rc = FindFile(*app, szFileName, name, file); rc != SAR_OK) return rc;
        store::Store store = StoreOf(*app->dev);
        if (!Allowed(file.writeRights, *app)) return SAR_USER_NOT_LOGGED_IN;
        return store.DeleteFile(app->dev->name, app->name, name) == store::Status::Ok ? SAR_OK : SAR_FILEERR;
    });
}
