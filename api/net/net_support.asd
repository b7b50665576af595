// sprax.net: the flush-status constants of shared objects, the object
// encodings with their dynamic-property writer, and the output handed to
// that writer. The natives are the AMF layer's (object_encoding.h).

package sprax.net {

public final class SharedObjectFlushStatus {
    public static const FLUSHED:String = "flushed";
    public static const PENDING:String = "pending";
}

public interface IDynamicPropertyOutput {
    function writeDynamicProperty(name:String, value:*):void;
}

public interface IDynamicPropertyWriter {
    function writeDynamicProperties(obj:Object, output:IDynamicPropertyOutput):void;
}

[native(cls="DynamicPropertyOutputClass", instance="DynamicPropertyOutputObject")]
public class DynamicPropertyOutput implements IDynamicPropertyOutput {
    [native] public function writeDynamicProperty(name:String, value:*):void;
}

// The object encodings; not instantiable. The dynamic-property writer, when
// set, chooses the dynamic members of every object the AMF writers write.
[native(cls="ObjectEncodingClass")]
public final class ObjectEncoding {
    public static const AMF0:uint = 0;
    public static const AMF3:uint = 3;
    public static const DEFAULT:uint = 3;
    [native] public static function get dynamicPropertyWriter():IDynamicPropertyWriter;
    [native] public static function set dynamicPropertyWriter(object:IDynamicPropertyWriter):void;
}

}
