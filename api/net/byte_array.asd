// sprax.utils.ByteArray: a growable byte buffer with a read/write position,
// a byte order and an object encoding, the backing store of domain memory,
// compressed and uncompressed with zlib. The natives are members of
// zemplar::ByteArrayObject and zemplar::ByteArrayClass (byte_array_object.h);
// the compiled half (byte_array_compiled.cpp) is the constructor and the
// compression forwarders.

package sprax.utils {

[native(cls="ByteArrayClass", instance="ByteArrayObject")]
public class ByteArray implements IDataInput, IDataOutput {
    public function ByteArray();
    [native] private function ctor():void;

    [native] public static function get defaultObjectEncoding():uint;
    [native] public static function set defaultObjectEncoding(version:uint):void;

    [native] public function get length():uint;
    [native] public function set length(value:uint):void;
    [native] public function get position():uint;
    [native] public function set position(offset:uint):void;
    [native] public function get bytesAvailable():uint;
    [native] public function get endian():String;
    [native] public function set endian(type:String):void;
    [native] public function get objectEncoding():uint;
    [native] public function set objectEncoding(version:uint):void;

    [native] public function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    [native] public function readBoolean():Boolean;
    [native] public function readByte():int;
    [native] public function readUnsignedByte():uint;
    [native] public function readShort():int;
    [native] public function readUnsignedShort():uint;
    [native] public function readInt():int;
    [native] public function readUnsignedInt():uint;
    [native] public function readFloat():Number;
    [native] public function readDouble():Number;
    [native] public function readMultiByte(length:uint, charSet:String):String;
    [native] public function readUTF():String;
    [native] public function readUTFBytes(length:uint):String;
    [native] public function readObject():*;

    [native] public function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    [native] public function writeBoolean(value:Boolean):void;
    [native] public function writeByte(value:int):void;
    [native] public function writeShort(value:int):void;
    [native] public function writeInt(value:int):void;
    [native] public function writeUnsignedInt(value:uint):void;
    [native] public function writeFloat(value:Number):void;
    [native] public function writeDouble(value:Number):void;
    [native] public function writeMultiByte(value:String, charSet:String):void;
    [native] public function writeUTF(value:String):void;
    [native] public function writeUTFBytes(value:String):void;
    [native] public function writeObject(object:*):void;

    [native] public function clear():void;
    [native] private function _compress(algorithm:String):void;
    [native] private function _uncompress(algorithm:String):void;
    [native] private function _toString():String;

    public function compress(algorithm:String = "zlib"):void;
    public function uncompress(algorithm:String = "zlib"):void;
    public function deflate():void;
    public function inflate():void;
    public function toString():String;
}

}
