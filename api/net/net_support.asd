// sprax.net: the flush-status constants of shared objects and the hooks of
// the object encodings' dynamic-property writer. DynamicPropertyOutput's
// native belongs to the AMF layer.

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

[native(cls="DynamicPropertyOutputClass", instance="DynamicPropertyOutputObject"), pending]
public class DynamicPropertyOutput implements IDynamicPropertyOutput {
    [native] public function writeDynamicProperty(name:String, value:*):void;
}

}
