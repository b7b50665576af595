// sprax.desktop.Clipboard with its name classes ClipboardFormats and
// ClipboardTransferMode: the script clipboard model. Standard formats go to
// the typed natives of their format; any other (application) format is kept
// as a live reference under REFERENCE_PREFIX and, when serializable, as a
// serialised copy under SERIALIZATION_PREFIX. The natives
// (zemplar::ClipboardObject, ClipboardClass, clipboard_objects.cpp) check
// read and write permission and reach the core clipboard, which on this
// phone keeps nothing; the rest is compiled (clipboard_compiled.cpp).

package sprax.desktop {

import sprax.display.BitmapData;
import sprax.utils.ByteArray;

public class ClipboardFormats {
    internal static const SPRAX_PREFIX:String = "sprax:";
    internal static const KYN_PREFIX:String = "kyn:";
    internal static const REFERENCE_PREFIX:String = "kyn:reference:";
    internal static const SERIALIZATION_PREFIX:String = "kyn:serialization:";
    public static const TEXT_FORMAT:String = "kyn:text";
    public static const HTML_FORMAT:String = "kyn:html";
    public static const RICH_TEXT_FORMAT:String = "kyn:rtf";
    public static const URL_FORMAT:String = "kyn:url";
    public static const FILE_LIST_FORMAT:String = "kyn:file list";
    public static const BITMAP_FORMAT:String = "kyn:bitmap";
    public static const FILE_PROMISE_LIST_FORMAT:String = "kyn:file promise list";

    [recipe(ctor)] public function ClipboardFormats();
}

public class ClipboardTransferMode {
    public static const ORIGINAL_PREFERRED:String = "originalPreferred";
    public static const ORIGINAL_ONLY:String = "originalOnly";
    public static const CLONE_PREFERRED:String = "clonePreferred";
    public static const CLONE_ONLY:String = "cloneOnly";

    [recipe(ctor)] public function ClipboardTransferMode();
}

[native(cls="ClipboardClass", instance="ClipboardObject")]
public class Clipboard {
    private static const LIFETIME_ERROR:String = "Attempt to access a dead clipboard";
    private static const READ_ACCESS_ERROR:String = "Reading from clipboard not permitted in this context";
    private static const WRITE_ACCESS_ERROR:String = "Writing to clipboard not permitted in this context";

    [recipe(ctor)] public function Clipboard();

    [native] public static function get generalClipboard():Clipboard;

    [native] public function get formats():Array;
    [native] public function clear():void;
    [native] public function clearData(format:String):void;
    public function setData(format:String, data:Object, serializable:Boolean = true):Boolean;
    public function setDataHandler(format:String, handler:Function, serializable:Boolean = true):Boolean activation {
        var format:String;
        var handler:Function;
        var serializable:Boolean;
        var clipboard:Clipboard;
        closure fullHandler():void;
    }
    public function getData(format:String, transferMode:String = "originalPreferred"):Object;
    public function hasFormat(format:String):Boolean;
    [API(668), native] public function get supportsFilePromise():Boolean;

    [native] private function get alive():Boolean;
    [native] private function get canReadContents():Boolean;
    [native] private function get canWriteContents():Boolean;
    [native] private function nativeSetHandler(format:String, handler:Function):void;
    [native] private function getObjectReference(format:String):Object;
    [native] private function putObjectReference(format:String, value:Object):void;
    [native] private function getString():String;
    [native] private function putString(string:String):void;
    [native] private function getHTML():String;
    [native] private function putHTML(html:String):void;
    [native] private function getRTF():ByteArray;
    [native] private function putRTF(rtf:ByteArray):void;
    [native] private function getByteArray(format:String):ByteArray;
    [native] private function putByteArray(format:String, bytes:ByteArray):void;
    [native] private function get swfVersion():int;
    [native] private function setHandlerStoringData(flag:Boolean):void;
    [native] private function getURL():String;
    [native] private function putURL(url:String):void;
    [native] private function getBitmapData():BitmapData;
    [native] private function putBitmapData(bitmapData:BitmapData):void;
    [native] private function getFileList():Array;
    [native] private function nativePutFileList(osPaths:Array):void;
    [native] private function nativeGetFilePromiseList():Array;
    [native] private function nativePutFilePromiseList(filePromises:Array):void;
}

}
