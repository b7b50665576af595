// sprax.filesystem.File: a path on the device's file system, with its
// permission flags and the root it is confined to (the path model of
// file_path_model.h); the well-known directories; queries and changes of
// the file system, at once or as background work reported by events. The
// native half is zemplar::FileObject and zemplar::FileClass
// (file_object.h), the compiled half file_compiled.cpp. With them
// StorageVolume and StorageVolumeInfo, whose enumeration this platform
// does not offer.

package sprax.filesystem {

import sprax.events.EventDispatcher;
import sprax.net.FileReference;
import sprax.desktop.Icon;

[native(cls="FileClass", instance="FileObject")]
public class File extends FileReference {
    public static const kFilePermissionUpload:uint = 1;
    public static const kFilePermissionProgrammatic:uint = 8;
    public static const kFilePermissionLocalStore:uint = 16;
    public static const kFilePermissionTemp:uint = 32;
    public static const kFilePermissionAppResource:uint = 64;

    public function File(path:String = null);

    public static function get separator():String;
    public static function get lineEnding():String;
    public static function get systemCharset():String;
    public static function get userDirectory():File;
    public static function get documentsDirectory():File;
    public static function get desktopDirectory():File;
    public static function get applicationStorageDirectory():File;
    public static function get applicationDirectory():File;
    public static function createTempFile():File;
    public static function createTempDirectory():File;
    [native] public static function getRootDirectories():Array;

    [native] internal static function initSeparator():String;
    [native] internal static function initSystemCharset():String;
    [native] internal static function initUserDir():String;
    [native] internal static function initDocumentsDir():String;
    [native] internal static function initDesktopDir():String;
    [native] internal static function initAppDataDirRoot():String;
    [native] internal static function initAppResourceDir():String;
    [native] internal static function _getAppId():String;
    [native] internal static function _getPubId():String;
    [native] internal static function pathFromUrl(url:String):String;
    [native] internal static function urlFromPath(path:String):String;
    [native] internal static function _getNativePathFor(fileReference:FileReference):String;
    [native] internal static function _getRedlineFor(fileReference:FileReference):uint;
    [native] internal static function _getFlagsFor(fileReference:FileReference):uint;
    [native] internal static function _checkAccessFor(fileReference:FileReference):void;
    [native] internal static function _checkPathAccessFor(fileReference:FileReference):void;
    [native] internal static function _checkUpdateFor(fileReference:FileReference):void;
    [native] private static function _createTempFile():String;
    [native] private static function _createTempDirectory():String;

    public function get nativePath():String;
    public function set nativePath(value:String):void;
    public function get url():String;
    public function set url(value:String):void;
    public function resolvePath(path:String):File;
    public function getRelativePath(ref:FileReference, useDotDot:Boolean = false):String;
    public function get parent():File;
    public function canonicalize():void;
    public function clone():File;
    override public function cancel():void;
    public function openWithDefaultApplication():void;
    public function get downloaded():Boolean;
    public function set downloaded(value:Boolean):void;

    [recipe(forward=_exists)] public function get exists():Boolean;
    [recipe(forward=_isHidden)] public function get isHidden():Boolean;
    [recipe(forward=_isDirectory)] public function get isDirectory():Boolean;
    [recipe(forward=_isPackage)] public function get isPackage():Boolean;
    [recipe(forward=_isSymbolicLink)] public function get isSymbolicLink():Boolean;

    [native] private function _getCanonicalPath():String;
    [native] private function _exists():Boolean;
    [native] private function _isHidden():Boolean;
    [native] private function _isDirectory():Boolean;
    [native] private function _isPackage():Boolean;
    [native] private function _isSymbolicLink():Boolean;
    [native] private function _cancel():void;
    [native] internal function _setFileInfo(path:String, flags:uint = 0, redline:uint = 0):void;
    [native] private function _getDownloadedStatus():Boolean;
    [native] private function _setDownloadedStatus(value:Boolean):void;
    [native] private function _isBlackListed():Boolean;
    [native] private function _openWithDefaultApplication():void;
    [native] public function get icon():Icon;

    [native] public function browseForOpen(title:String, typeFilter:Array = null):void;
    [native] public function browseForOpenMultiple(title:String, typeFilter:Array = null):void;
    [native] public function browseForDirectory(title:String):void;
    [native] public function browseForSave(title:String):void;

    [native] public function deleteFile():void;
    [native] public function deleteDirectory(deleteDirectoryContents:Boolean = false):void;
    [native] public function createDirectory():void;
    [native] public function moveToTrash():void;
    [native] public function copyTo(newLocation:File, overwrite:Boolean = false):void;
    [native] public function moveTo(newLocation:File, overwrite:Boolean = false):void;
    [native] public function getDirectoryListing():Array;
    [native] public function get spaceAvailable():Number;

    [native] public function copyToAsync(newLocation:File, overwrite:Boolean = false):void;
    [native] public function moveToAsync(newLocation:File, overwrite:Boolean = false):void;
    [native] public function moveToTrashAsync():void;
    [native] public function deleteFileAsync():void;
    [native] public function deleteDirectoryAsync(deleteDirectoryContents:Boolean = false):void;
    [native] public function getDirectoryListingAsync():void;
}

// A mounted volume as the volume enumeration describes it.
public class StorageVolume {
    private var _rootDir:File;
    private var _name:String;
    private var _isWritable:Boolean;
    private var _isRemovable:Boolean;
    private var _fileSystemType:String;
    private var _drive:String;

    [recipe(ctor_store)]
    public function StorageVolume(rootDir:File, name:String, isWritable:Boolean, isRemovable:Boolean,
                                  fileSystemType:String, drive:String);
    [recipe(get=_rootDir)] public function get rootDirectory():File;
    [recipe(get=_name)] public function get name():String;
    [recipe(get=_drive)] public function get drive():String;
    [recipe(get=_isWritable)] public function get isWritable():Boolean;
    [recipe(get=_isRemovable)] public function get isRemovable():Boolean;
    [recipe(get=_fileSystemType)] public function get fileSystemType():String;
}

// Volume enumeration, which this platform does not offer.
public class StorageVolumeInfo extends EventDispatcher {
    [recipe(ctor)] public function StorageVolumeInfo();
    public static function get storageVolumeInfo():StorageVolumeInfo;
    public static function get isSupported():Boolean;
    public function getStorageVolumes():Vector.<StorageVolume>;
}

}
