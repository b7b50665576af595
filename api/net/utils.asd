// sprax.utils: the constant classes Endian and CompressionAlgorithm, the data
// interfaces, Proxy with its default methods, the script halves of
// ObjectInput and ObjectOutput (their natives belong to the AMF layer), and
// the package functions that name and describe types. The compiled halves
// are utils_compiled.cpp.

package sprax.utils {

// The namespace of Proxy's overridable methods.
public namespace sprax_proxy = "http://zemplar.invalid/sprax/proxy";

public final class Endian {
    public static const BIG_ENDIAN:String = "bigEndian";
    public static const LITTLE_ENDIAN:String = "littleEndian";
}

public final class CompressionAlgorithm {
    public static const ZLIB:String = "zlib";
    public static const DEFLATE:String = "deflate";
}

public interface IDataInput {
    function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    function readBoolean():Boolean;
    function readByte():int;
    function readUnsignedByte():uint;
    function readShort():int;
    function readUnsignedShort():uint;
    function readInt():int;
    function readUnsignedInt():uint;
    function readFloat():Number;
    function readDouble():Number;
    function readMultiByte(length:uint, charSet:String):String;
    function readUTF():String;
    function readUTFBytes(length:uint):String;
    function get bytesAvailable():uint;
    function readObject():*;
    function get objectEncoding():uint;
    function set objectEncoding(version:uint):void;
    function get endian():String;
    function set endian(type:String):void;
}

public interface IDataOutput {
    function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    function writeBoolean(value:Boolean):void;
    function writeByte(value:int):void;
    function writeShort(value:int):void;
    function writeInt(value:int):void;
    function writeUnsignedInt(value:uint):void;
    function writeFloat(value:Number):void;
    function writeDouble(value:Number):void;
    function writeMultiByte(value:String, charSet:String):void;
    function writeUTF(value:String):void;
    function writeUTFBytes(value:String):void;
    function writeObject(object:*):void;
    function get objectEncoding():uint;
    function set objectEncoding(version:uint):void;
    function get endian():String;
    function set endian(type:String):void;
}

public interface IExternalizable {
    function writeExternal(output:IDataOutput):void;
    function readExternal(input:IDataInput):void;
}

// Each default throws IllegalOperationError: a subclass overrides what it
// serves. The native half (zemplar::ProxyClass, zemplar::ProxyObject,
// proxy_object.h) forwards the property operations of instances to them.
[native(cls="ProxyClass", instance="ProxyObject")]
public class Proxy {
    sprax_proxy function getProperty(name:*):*;
    sprax_proxy function setProperty(name:*, value:*):void;
    sprax_proxy function callProperty(name:*, ...rest):*;
    sprax_proxy function hasProperty(name:*):Boolean;
    sprax_proxy function deleteProperty(name:*):Boolean;
    sprax_proxy function getDescendants(name:*):*;
    sprax_proxy function nextNameIndex(index:int):int;
    sprax_proxy function nextName(index:int):String;
    sprax_proxy function nextValue(index:int):*;
    [native(fn=isAttribute)] sprax_proxy function isAttribute(name:*):Boolean;
}

// The members are natives of the AMF layer, reading from the stream of the
// serialisation that made the object.
[native(cls="ObjectInputClass", instance="ObjectInputObject")]
public class ObjectInput implements IDataInput {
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
    [native] public function get bytesAvailable():uint;
    [native] public function readObject():*;
    [native] public function get objectEncoding():uint;
    [native] public function set objectEncoding(version:uint):void;
    [native] public function get endian():String;
    [native] public function set endian(type:String):void;
}

[native(cls="ObjectOutputClass", instance="ObjectOutputObject")]
public class ObjectOutput implements IDataOutput {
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
    [native] public function get objectEncoding():uint;
    [native] public function set objectEncoding(version:uint):void;
    [native] public function get endian():String;
    [native] public function set endian(type:String):void;
}

public function getQualifiedClassName(value:*):String;
public function getQualifiedSuperclassName(value:*):String;
// The builtin description with the alias registered for the value's class.
public function describeType(value:*):XML;

}
