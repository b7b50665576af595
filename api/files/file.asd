// sprax.filesystem.File: a path on the device's file system. Only what the
// application shell uses is declared so far: construction with or without
// a path, the native path and the URL forms of it ("app:/",
// "app-storage:/" and "file:"), and canonicalisation. The file-system
// queries and changes, the well-known directories and the FileReference
// base come with the rest of the file classes. The native half is
// zemplar::FileObject and zemplar::FileClass (file_object.h), the compiled
// half file_compiled.cpp.

package sprax.filesystem {

import sprax.events.EventDispatcher;

[native(cls="FileClass", instance="FileObject")]
public class File extends EventDispatcher {
    public function File(path:String = null);

    public function get nativePath():String;
    public function set nativePath(value:String):void;
    public function get url():String;
    public function set url(value:String):void;
    public function canonicalize():void;

    [native] private function _getCanonicalPath():String;
}

}
