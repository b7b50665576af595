// sprax.net.FileReference, FileReferenceList and FileFilter: a file the user
// chose, its upload, download, load and save; a list of chosen files; a
// filter of a browse dialog. The native halves are zemplar::FileReferenceObject,
// zemplar::FileReferenceListObject and zemplar::FileFilterObject
// (file_reference_object.h) over the player's file references
// (file_reference.h); the members below without a marker are compiled
// (file_reference_compiled.cpp).

package sprax.net {

import sprax.events.EventDispatcher;
import sprax.utils.ByteArray;

[native(cls="FileReferenceClass", instance="FileReferenceObject")]
public class FileReference extends EventDispatcher {
    private static const kInvalidParamError:uint = 2004;
    private static const kNullPointerError:uint = 2007;
    private static const kInvalidCallError:uint = 2037;
    private static const kLocalSecurityError:uint = 2028;

    public function FileReference();

    [native] public function browse(typeFilter:Array = null):Boolean;
    [native] public function upload(request:URLRequest, uploadDataFieldName:String = "Filedata", testUpload:Boolean = false):void;
    [native] public function uploadUnencoded(request:URLRequest):void;
    [native] public function download(request:URLRequest, defaultFileName:String = null):void;
    [native] public function cancel():void;
    [native] private function _load(data:ByteArray):void;
    [native] private function _save(data:ByteArray, defaultFileName:String):void;
    [native] public function get data():ByteArray;
    [native] public function get name():String;
    [native] public function get size():Number;
    [native] public function get type():String;
    [native] public function get creator():String;
    [native] public function get creationDate():Date;
    [native] public function get modificationDate():Date;

    public function load():void;
    public function save(data:*, defaultFileName:String = null):void;
    public function get extension():String;
}

[native(cls="FileReferenceListClass", instance="FileReferenceListObject")]
public class FileReferenceList extends EventDispatcher {
    public function FileReferenceList();

    [native] public function browse(typeFilter:Array = null):Boolean;
    [native] public function get fileList():Array;
}

[native(cls="FileFilterClass", instance="FileFilterObject")]
public final class FileFilter {
    public function FileFilter(description:String, extension:String, macType:String = null);

    [native] public function get description():String;
    [native] public function set description(value:String):void;
    [native] public function get extension():String;
    [native] public function set extension(value:String):void;
    [native] public function get macType():String;
    [native] public function set macType(value:String):void;
}

}
