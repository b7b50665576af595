// sprax.filesystem.FileStream: typed reads and writes on a File, at once
// inside the call (open) or on a worker thread of the stream's own with
// events (openAsync); and sprax.filesystem.FileMode, the four open modes.
// The native half is zemplar::FileStreamObject and zemplar::FileStreamClass
// (file_stream_object.h) over the stream cores of file_stream.h.

package sprax.filesystem {

import sprax.events.EventDispatcher;
import sprax.utils.ByteArray;
import sprax.utils.IDataInput;
import sprax.utils.IDataOutput;

public class FileMode {
    public static const READ:String = "read";
    public static const WRITE:String = "write";
    public static const UPDATE:String = "update";
    public static const APPEND:String = "append";
}

[native(cls="FileStreamClass", instance="FileStreamObject")]
public class FileStream extends EventDispatcher implements IDataInput, IDataOutput {
    [recipe(ctor)] public function FileStream();

    [native] public function open(file:File, fileMode:String):void;
    [native] public function openAsync(file:File, fileMode:String):void;
    [native] public function truncate():void;
    [native] public function get position():Number;
    [native] public function set position(value:Number):void;
    [native] public function close():void;
    [native] public function get readAhead():Number;
    [native] public function set readAhead(value:Number):void;
    [native] public function get bytesAvailable():uint;
    [native] public function get endian():String;
    [native] public function set endian(type:String):void;
    [native] public function get objectEncoding():uint;
    [native] public function set objectEncoding(version:uint):void;

    [native] public function readBoolean():Boolean;
    [native] public function readByte():int;
    [native] public function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    [native] public function readDouble():Number;
    [native] public function readFloat():Number;
    [native] public function readInt():int;
    [native] public function readMultiByte(length:uint, charSet:String):String;
    [native] public function readObject():*;
    [native] public function readShort():int;
    [native] public function readUnsignedByte():uint;
    [native] public function readUnsignedInt():uint;
    [native] public function readUnsignedShort():uint;
    [native] public function readUTF():String;
    [native] public function readUTFBytes(length:uint):String;

    [native] public function writeBoolean(value:Boolean):void;
    [native] public function writeByte(value:int):void;
    [native] public function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    [native] public function writeDouble(value:Number):void;
    [native] public function writeFloat(value:Number):void;
    [native] public function writeInt(value:int):void;
    [native] public function writeMultiByte(value:String, charSet:String):void;
    [native] public function writeObject(object:*):void;
    [native] public function writeShort(value:int):void;
    [native] public function writeUnsignedInt(value:uint):void;
    [native] public function writeUTF(value:String):void;
    [native] public function writeUTFBytes(value:String):void;
}

}
